// Where the archive side takes its buffers from: malloc, unless a test puts
// in an allocator that fails on purpose to drive the memory-short paths.
#pragma once

#include <stddef.h>
#include <stdlib.h>

typedef void* (*HeapAlloc)(size_t size);

// Process-wide; constant-initialised, so no guard and no start-up code.
inline HeapAlloc g_heap_alloc = malloc;

inline void* heap_alloc(size_t size) { return g_heap_alloc(size); }
