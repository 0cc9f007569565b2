// The schoolbook product of two mantissas, for short products and for
// operands too short for a transform.
#pragma once

#include "platform/mem_manager.h"
#include "platform/sys_types.h"

// R receives the top limit words of A x B (limited further by R's size)
// without their low zero words. Returns 1 when the la + lb word product's
// top word is 0 and was dropped, else 0; with an empty operand the result
// is empty and the return is la + lb. Operands are not clipped, and R is
// no operand's block.
Index mul_schoolbook(MemBlock* r, Index limit, MemBlock* a, Index la, Index sa, MemBlock* b,
                     Index lb, Index sb, Index* len, Index* start);
