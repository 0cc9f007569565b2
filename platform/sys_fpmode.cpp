/*
 * Rewrites just the rounding and precision fields of the calling thread's floating-point control
 * registers; the exception masks keep their values.
 */
#include "platform/sys_fpmode.h"

#include <fpu_control.h>
#include <xmmintrin.h>

namespace {

constexpr fpu_control_t X87_PRECISION_MASK = 0x0300;
constexpr fpu_control_t X87_PRECISION_64 = 0x0300;
constexpr fpu_control_t X87_ROUNDING_MASK = 0x0C00;
constexpr fpu_control_t X87_TOWARD_ZERO = 0x0C00;
constexpr unsigned SSE_TOWARD_ZERO = 0x6000;

}  // namespace

void sys_set_arith_fp_mode() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = (cw & ~(X87_PRECISION_MASK | X87_ROUNDING_MASK)) | X87_PRECISION_64 | X87_TOWARD_ZERO;
  _FPU_SETCW(cw);
  // OR alone suffices: truncation sets both rounding bits.
  _mm_setcsr(_mm_getcsr() | SSE_TOWARD_ZERO);
}
