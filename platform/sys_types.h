// Integer widths shared by every layer.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>

// Lengths, indices, exponents, counts and option fields follow the
// address width: 64-bit in the x86-64 build, 32-bit in the 32-bit build.
// Number words are always 32-bit.
using Index = std::intptr_t;
using UIndex = std::uintptr_t;

#define PRIdIDX PRIdPTR
#define PRIuIDX PRIuPTR

#if UINTPTR_MAX > 0xFFFFFFFFu
#define VX_64BIT 1
#else
#define VX_64BIT 0
#endif
