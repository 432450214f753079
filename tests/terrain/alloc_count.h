// Counts every operator new of the test program, so that a test can check
// that some code takes nothing from the heap.
#pragma once

#include <cstdint>

uint64_t AllocationCount();
