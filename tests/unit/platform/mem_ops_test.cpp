/*
 * Checks the fill and copy routines byte by byte over sizes, offsets and streaming limits chosen
 * around block boundaries. Each destination lies between guard bytes, so a write outside the
 * requested range shows up, and the x87 tag word is read afterwards to see that no register is
 * left in use. The limits set through mem_set_nt_limits are global state, so each test sets its
 * own and the fixture resets them.
 */
#include "platform/mem_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr UIndex NEVER = ~UIndex{0};
// Wider than a 64-byte block, so a whole block written just beyond either end still lands in the
// guard.
constexpr UIndex GUARD = 80;
constexpr unsigned char GUARD_BYTE = 0xEE;

// Sizes on both sides of 4, 8, 64 and 128, where a routine working in units of that width has to
// handle a remainder.
const UIndex SIZES[] = {0, 1, 3, 4, 7, 8, 9, 63, 64, 65, 127, 128, 130, 1000, 4096, 4101};
const UIndex OFFSETS[] = {0, 1, 3, 4, 7, 8};
// Never, every non-empty size, and a limit that splits the sizes above.
const UIndex LIMITS[] = {0, 1, 64, 4096};

// The x87 tag word: all ones when every register is empty, as the FPU
// must be left after the MMX unit has been used for streaming stores.
unsigned x87_tag_word() {
  // The tag word is the third 32-bit word of the stored environment and has two bits per register,
  // 11 for empty, so eight empty registers give 0xFFFF. fnstenv also masks the floating-point
  // exceptions, and the fldenv that follows restores them.
  std::uint32_t env[8];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  return env[2] & 0xFFFFu;
}

class MemOps : public ::testing::Test {
 protected:
  void TearDown() override { mem_set_nt_limits(0, 0); }

  // Destination area of size bytes at offset, surrounded by guard bytes.
  std::vector<unsigned char> guarded(UIndex offset, UIndex size) {
    return std::vector<unsigned char>(GUARD + offset + size + GUARD, GUARD_BYTE);
  }
};

// A failed ASSERT here leaves only this helper; the calling test goes on with its next check.
void expect_guards(const std::vector<unsigned char>& buf, UIndex offset, UIndex size,
                   const char* what) {
  for (UIndex i = 0; i < GUARD + offset; ++i)
    ASSERT_EQ(buf[i], GUARD_BYTE) << what << " wrote below at " << i;
  for (UIndex i = GUARD + offset + size; i < buf.size(); ++i)
    ASSERT_EQ(buf[i], GUARD_BYTE) << what << " wrote above at " << i;
}

TEST_F(MemOps, LimitsZeroMeansNever) {
  const UIndex cases[][4] = {
      {0, 0, NEVER, NEVER}, {1, 1, 1, 1}, {4096, 0, 4096, NEVER}, {0, 77, NEVER, 77}};
  for (const auto& c : cases) {
    mem_set_nt_limits(c[0], c[1]);
    EXPECT_EQ(g_nt_fill_limit, c[2]);
    EXPECT_EQ(g_nt_copy_limit, c[3]);
  }
}

// The fill value is wider than a byte: of 0x3A5 only the low 0xA5 may reach memory.
TEST_F(MemOps, FillWritesLowByteExactlyOverSizeAtAnyOffset) {
  for (UIndex limit : LIMITS) {
    mem_set_nt_limits(limit, 0);
    for (UIndex size : SIZES) {
      for (UIndex off : OFFSETS) {
        for (int threshold = 0; threshold < 2; ++threshold) {
          auto buf = guarded(off, size);
          unsigned char* dst = buf.data() + GUARD + off;
          if (threshold)
            mem_fill(dst, 0x3A5, size);
          else
            mem_fill_small(dst, 0x3A5, size);
          SCOPED_TRACE(::testing::Message() << "limit " << limit << " size " << size << " offset "
                                            << off << " threshold " << threshold);
          for (UIndex i = 0; i < size; ++i) ASSERT_EQ(dst[i], 0xA5) << i;
          expect_guards(buf, off, size, "fill");
          EXPECT_EQ(x87_tag_word(), 0xFFFFu);
        }
      }
    }
  }
}

TEST_F(MemOps, CopyMovesExactlySizeBytesBetweenAnyOffsets) {
  std::mt19937 rng(105);
  for (UIndex limit : LIMITS) {
    mem_set_nt_limits(0, limit);
    for (UIndex size : SIZES) {
      for (UIndex off : OFFSETS) {
        for (int threshold = 0; threshold < 2; ++threshold) {
          std::vector<unsigned char> src(size + 5);
          for (auto& b : src) b = static_cast<unsigned char>(rng());
          const std::vector<unsigned char> before = src;
          // Gives the source a shift of its own, from 0 to 4, so source and destination are often
          // aligned differently: offset 0 reads from 2, offset 7 from 4. The five spare bytes in
          // src keep the run inside it.
          const unsigned char* from = src.data() + (off + 2) % 5;
          auto buf = guarded(off, size);
          unsigned char* dst = buf.data() + GUARD + off;
          if (threshold)
            mem_copy(dst, from, size);
          else
            mem_copy_small(dst, from, size);
          SCOPED_TRACE(::testing::Message() << "limit " << limit << " size " << size << " offset "
                                            << off << " threshold " << threshold);
          ASSERT_EQ(std::memcmp(dst, from, size), 0);
          EXPECT_EQ(src, before);
          expect_guards(buf, off, size, "copy");
          EXPECT_EQ(x87_tag_word(), 0xFFFFu);
        }
      }
    }
  }
}

// Mantissas are shifted down inside their own buffer: the source run
// must arrive intact although the copy overwrites it as it goes.
TEST_F(MemOps, OverlappingDownwardCopyKeepsTheRun) {
  const UIndex distances[] = {1, 4, 8, 60, 64, 100};
  const UIndex sizes[] = {5, 64, 130, 1000, 4099};
  for (UIndex limit : {UIndex{0}, UIndex{1}}) {
    mem_set_nt_limits(0, limit);
    for (UIndex dist : distances) {
      for (UIndex size : sizes) {
        for (int threshold = 0; threshold < 2; ++threshold) {
          std::vector<unsigned char> buf(GUARD + size + dist + GUARD, GUARD_BYTE);
          unsigned char* dst = buf.data() + GUARD + 3;
          unsigned char* src = dst + dist;
          std::vector<unsigned char> run(size);
          // Seven is odd, so the pattern repeats only after 256 bytes. The distances are at most
          // 100, so a run that arrives shifted by one of them cannot compare equal.
          for (UIndex i = 0; i < size; ++i) run[i] = static_cast<unsigned char>(i * 7 + 1);
          std::memcpy(src, run.data(), size);
          if (threshold)
            mem_copy(dst, src, size);
          else
            mem_copy_small(dst, src, size);
          SCOPED_TRACE(::testing::Message() << "limit " << limit << " distance " << dist << " size "
                                            << size << " threshold " << threshold);
          ASSERT_EQ(std::memcmp(dst, run.data(), size), 0);
          for (UIndex i = 0; i < GUARD + 3; ++i) ASSERT_EQ(buf[i], GUARD_BYTE);
          // The bytes between the end of the copy and the end of the old source are skipped, since
          // they may still hold source data. Guards are expected only after that.
          for (UIndex i = GUARD + 3 + dist + size; i < buf.size(); ++i)
            ASSERT_EQ(buf[i], GUARD_BYTE);
        }
      }
    }
  }
}

// Streaming stores on the 32-bit build go through the MMX registers,
// which alias the x87 stack: leaving them in use turns the next
// long double computation into a stack fault.
TEST_F(MemOps, FloatingPointWorksAfterStreamingStores) {
  mem_set_nt_limits(1, 1);
  std::vector<unsigned char> a(4096 + 3), b(4096 + 3);
  mem_fill(a.data() + 1, 7, 4096);
  mem_copy(b.data() + 3, a.data() + 1, 4096);
  // volatile forces the value to be loaded at run time, so the additions really use the x87 stack
  // and are not folded into a constant.
  volatile long double third = 1.0L / 3.0L;
  const long double sum = third + third + third;
  EXPECT_EQ(x87_tag_word(), 0xFFFFu);
  EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-15);
}

}  // namespace
