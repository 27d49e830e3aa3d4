#include <cstdio>

int main() {
    std::puts("Kestrel 2 demo");
    return 0;
}
