// A long merge shared between the calling thread and one worker.
#pragma once

#include <cstdint>

#include "platform/sys_types.h"

// Merges count words as FFT_MERGE_FUNCS[digits] does. With two set, a
// worker thread merges the low half of the words from carry 0 while the
// calling thread merges the high half from carry 0; the low half's carry
// is then added into the high half. dst may lie below src in the same
// buffer, as for a MulMergeFn.
void mul_merge_halves(int digits, double* src, std::uint32_t* dst, Index count, bool two);
