#pragma once
#include <cstdio>
#include <cstdlib>
#include <new>

// Members are created with new (std::nothrow); a member that could not be made stops the program
// at once with a report naming it and its source file, instead of crashing later on a null.
[[noreturn]] inline void AllocationFailed(const char* member, const char* source) {
    std::fprintf(stderr, "Assertion failed: %s allocated (%s)\n", member, source);
    std::abort();
}

template <class T>
T* CheckAlloc(T* pointer, const char* member, const char* source) {
    if (!pointer) AllocationFailed(member, source);
    return pointer;
}
