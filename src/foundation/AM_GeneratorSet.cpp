#include "foundation/AM_GeneratorSet.h"

namespace {
AM_GeneratorSet theProcessWideSet;
thread_local AM_GeneratorSet *theCurrentSet = nullptr;
} // namespace

AM_GeneratorSet &AM_GeneratorSet::current() {
    return theCurrentSet ? *theCurrentSet : theProcessWideSet;
}

AM_GeneratorSet &AM_GeneratorSet::processWide() {
    return theProcessWideSet;
}

AM_GeneratorSet *AM_GeneratorSet::currentInstanceSet() {
    return theCurrentSet;
}

AM_GeneratorSet::Scope::Scope(AM_GeneratorSet *inSet) : myPrevious(theCurrentSet) {
    theCurrentSet = inSet;
}

AM_GeneratorSet::Scope::~Scope() {
    theCurrentSet = myPrevious;
}
