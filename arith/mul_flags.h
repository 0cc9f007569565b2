// Multiply flags: which operand's forward transform to take from or keep
// in which of the four cache slots, and half-precision products.
#pragma once

#include "platform/sys_types.h"

constexpr UIndex MUL_A_CACHED = 0x1;
constexpr UIndex MUL_A_STORE = 0x2;
constexpr UIndex MUL_B_CACHED = 0x4;
constexpr UIndex MUL_B_STORE = 0x8;
constexpr int MUL_A_SLOT_SHIFT = 4;
constexpr int MUL_B_SLOT_SHIFT = 6;
constexpr UIndex MUL_HALF_PRECISION = 0x100;
// Training only: use the next smaller size with the whole excess peeled.
constexpr UIndex MUL_PEEL_SMALLER = 0x200;

constexpr UIndex MUL_CACHE_BITS = 0xFF;

inline Index mul_slot_a(UIndex flags) { return static_cast<Index>((flags >> MUL_A_SLOT_SHIFT) & 3); }
inline Index mul_slot_b(UIndex flags) { return static_cast<Index>((flags >> MUL_B_SLOT_SHIFT) & 3); }
