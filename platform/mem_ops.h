// Memory fill and copy for the whole system; the threshold routines
// bypass the caches for buffers far larger than them.
#pragma once

#include "platform/sys_types.h"

// Smallest sizes in bytes from which mem_fill and mem_copy use
// non-temporal stores; all ones means never. Written only by the main
// thread before any worker exists, read without a lock.
extern UIndex g_nt_fill_limit;
extern UIndex g_nt_copy_limit;

// Stores both limits; a 0 stands for never. The training data supplies
// them at start, the training run while it measures.
void mem_set_nt_limits(UIndex fill_limit, UIndex copy_limit);

// Writes the low byte of value to size bytes from dst.
void mem_fill_small(void* dst, int value, UIndex size);
void mem_fill(void* dst, int value, UIndex size);

// Copies size bytes from src to dst. A move toward lower addresses over
// an overlap (dst below src) is correct: mantissas shift down in place.
void mem_copy_small(void* dst, const void* src, UIndex size);
void mem_copy(void* dst, const void* src, UIndex size);
