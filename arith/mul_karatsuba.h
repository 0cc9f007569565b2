// Subtractive Karatsuba splitting: products longer than one FFT holds, or
// whose FFT buffers would not fit in memory, are split until they do.
#pragma once

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

// mul_karatsuba with the limit cut to R's capacity.
Index mul_karatsuba_entry(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                          Index lb, Index sb, Index* len, Index* start);
// R receives the top limit words of A x B without low zero words; returns
// the zero top words of the la + lb word product (la + lb when it is 0).
Index mul_karatsuba(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                    Index lb, Index sb, Index* len, Index* start);

// Writes count words into R from word `at`: the source value's positions
// skip .. skip + count - 1, where the source has its top word at position
// src_top - 1 and its src_len stored words from block index src_start
// below it; positions without a stored word are written as zeros.
void mul_place_words(MemBlock* r, Index at, MemBlock* src, Index src_top, Index src_len,
                     Index src_start, Index count, Index skip);
