#include "platform/mem_ops.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

UIndex g_nt_fill_limit = ~UIndex{0};
UIndex g_nt_copy_limit = ~UIndex{0};

namespace {

constexpr UIndex NT_BLOCK = 64;

UIndex limit_or_never(UIndex limit) { return limit == 0 ? ~UIndex{0} : limit; }

// Eight 8-byte non-temporal stores per 64-byte block, at whatever
// alignment dst has; the 8-byte form is the one the trained limits were
// measured with. The 32-bit build has no 8-byte integer store of its own
// and borrows the MMX unit, which must be handed back to the x87 unit
// before any floating-point code runs.
#if VX_64BIT

void nt_fill_blocks(unsigned char* dst, int value, UIndex blocks) {
  const long long pattern =
      static_cast<long long>(0x0101010101010101ull * static_cast<unsigned char>(value));
  for (; blocks != 0; --blocks, dst += NT_BLOCK) {
    long long* d = reinterpret_cast<long long*>(dst);
    _mm_stream_si64(d + 0, pattern);
    _mm_stream_si64(d + 1, pattern);
    _mm_stream_si64(d + 2, pattern);
    _mm_stream_si64(d + 3, pattern);
    _mm_stream_si64(d + 4, pattern);
    _mm_stream_si64(d + 5, pattern);
    _mm_stream_si64(d + 6, pattern);
    _mm_stream_si64(d + 7, pattern);
  }
}

long long load8(const unsigned char* p) {
  long long v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void nt_copy_blocks(unsigned char* dst, const unsigned char* src, UIndex blocks) {
  for (; blocks != 0; --blocks, dst += NT_BLOCK, src += NT_BLOCK) {
    _mm_prefetch(reinterpret_cast<const char*>(src) + 64, _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(src) + 96, _MM_HINT_NTA);
    const long long w0 = load8(src + 0), w1 = load8(src + 8), w2 = load8(src + 16),
                    w3 = load8(src + 24), w4 = load8(src + 32), w5 = load8(src + 40),
                    w6 = load8(src + 48), w7 = load8(src + 56);
    long long* d = reinterpret_cast<long long*>(dst);
    _mm_stream_si64(d + 0, w0);
    _mm_stream_si64(d + 1, w1);
    _mm_stream_si64(d + 2, w2);
    _mm_stream_si64(d + 3, w3);
    _mm_stream_si64(d + 4, w4);
    _mm_stream_si64(d + 5, w5);
    _mm_stream_si64(d + 6, w6);
    _mm_stream_si64(d + 7, w7);
  }
}

#else

void nt_fill_blocks(unsigned char* dst, int value, UIndex blocks) {
  const __m64 pattern = _mm_set1_pi8(static_cast<char>(value));
  for (; blocks != 0; --blocks, dst += NT_BLOCK) {
    __m64* d = reinterpret_cast<__m64*>(dst);
    _mm_stream_pi(d + 0, pattern);
    _mm_stream_pi(d + 1, pattern);
    _mm_stream_pi(d + 2, pattern);
    _mm_stream_pi(d + 3, pattern);
    _mm_stream_pi(d + 4, pattern);
    _mm_stream_pi(d + 5, pattern);
    _mm_stream_pi(d + 6, pattern);
    _mm_stream_pi(d + 7, pattern);
  }
  _mm_empty();
}

void nt_copy_blocks(unsigned char* dst, const unsigned char* src, UIndex blocks) {
  for (; blocks != 0; --blocks, dst += NT_BLOCK, src += NT_BLOCK) {
    _mm_prefetch(reinterpret_cast<const char*>(src) + 64, _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(src) + 96, _MM_HINT_NTA);
    const __m64_u* s = reinterpret_cast<const __m64_u*>(src);
    const __m64 w0 = s[0], w1 = s[1], w2 = s[2], w3 = s[3], w4 = s[4], w5 = s[5], w6 = s[6],
                w7 = s[7];
    __m64* d = reinterpret_cast<__m64*>(dst);
    _mm_stream_pi(d + 0, w0);
    _mm_stream_pi(d + 1, w1);
    _mm_stream_pi(d + 2, w2);
    _mm_stream_pi(d + 3, w3);
    _mm_stream_pi(d + 4, w4);
    _mm_stream_pi(d + 5, w5);
    _mm_stream_pi(d + 6, w6);
    _mm_stream_pi(d + 7, w7);
  }
  _mm_empty();
}

#endif

}  // namespace

void mem_set_nt_limits(UIndex fill_limit, UIndex copy_limit) {
  g_nt_fill_limit = limit_or_never(fill_limit);
  g_nt_copy_limit = limit_or_never(copy_limit);
}

void mem_fill_small(void* dst, int value, UIndex size) {
  if (size != 0) std::memset(dst, value, size);
}

// memmove gives the same bytes as a forward copy for every move the
// callers make (none overlaps upward) and stays correct for the rest.
void mem_copy_small(void* dst, const void* src, UIndex size) {
  if (size != 0) std::memmove(dst, src, size);
}

// Nothing fences the streaming stores: this thread sees them in order,
// and an FFT worker only gets the buffer through thread start, whose
// locked instructions drain them.
void mem_fill(void* dst, int value, UIndex size) {
  if (size == 0 || size < g_nt_fill_limit) {
    mem_fill_small(dst, value, size);
    return;
  }
  unsigned char* d = static_cast<unsigned char*>(dst);
  const UIndex blocks = size / NT_BLOCK;
  if (blocks != 0) nt_fill_blocks(d, value, blocks);
  mem_fill_small(d + blocks * NT_BLOCK, value, size % NT_BLOCK);
}

void mem_copy(void* dst, const void* src, UIndex size) {
  if (size == 0 || size < g_nt_copy_limit) {
    mem_copy_small(dst, src, size);
    return;
  }
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  const UIndex blocks = size / NT_BLOCK;
  if (blocks != 0) nt_copy_blocks(d, s, blocks);
  mem_copy_small(d + blocks * NT_BLOCK, s + blocks * NT_BLOCK, size % NT_BLOCK);
}
