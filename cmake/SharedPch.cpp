// The empty unit the layers' shared precompiled header is made for (CMakeLists.txt).
