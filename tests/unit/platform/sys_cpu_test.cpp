/*
 * Feeds hand-made CPUID leaves and simulated clocks to the processor code, then checks the real
 * machine. The name and topology tests build a CpuidLeaves with small helpers and compare the
 * derived text or counts; a leaf above the highest one announced must be ignored even when it is
 * filled in. The clock tests go from a single round, to the rule that ends a series of rounds, to
 * a whole measurement with a sampler. The CpuReal tests compare with the machine's own answers
 * where they can and check that affinity and scheduling are put back.
 */
#include <gtest/gtest.h>

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys_cpu.h"
#include "platform/sys_cpu_clock.h"
#include "platform/sys_cpu_names.h"
#include "support/child.h"

namespace {

uint32_t chars4(const char* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

// Leaf 0 as a processor with this vendor string reports it.
CpuidRegs leaf0(uint32_t highest, const char* vendor) {
  // The vendor text is spread over EBX, EDX and ECX in that order, while the fields are eax, ebx,
  // ecx, edx: "GenuineIntel" gives Genu, ntel, ineI. It must have at least 12 characters.
  return {highest, chars4(vendor), chars4(vendor + 8), chars4(vendor + 4)};
}

uint32_t signature(unsigned family, unsigned model, unsigned type = 0) {
  // signature(15, 2, 1) is 0x1F20. Nothing is masked, so family and model must stay below 16 to
  // keep out of the next field.
  return (type << 12) | (family << 8) | (model << 4);
}

CpuidLeaves vendor_leaves(const char* vendor, uint32_t sig, uint32_t brand_index = 0) {
  CpuidLeaves id{};
  id.std0 = leaf0(1, vendor);
  id.std1 = {sig, brand_index, 0, 0};
  // The highest extended leaf is below 0x80000002, where the brand string starts, so the name has
  // to come from the tables.
  id.ext0 = {0x80000001u, 0, 0, 0};
  return id;
}

CpuidLeaves brand_leaves(const char* brand) {
  // In the tables index 8 stands for a Pentium 4, so a right result shows that the brand string
  // goes first.
  CpuidLeaves id = vendor_leaves("GenuineIntel", signature(6, 7), 8);
  id.ext0.eax = 0x80000004u;
  char bytes[48] = {};
  std::memcpy(bytes, brand, std::strlen(brand));
  for (int i = 0; i < 3; ++i) {
    id.brand[i] = {chars4(bytes + 16 * i), chars4(bytes + 16 * i + 4), chars4(bytes + 16 * i + 8),
                   chars4(bytes + 16 * i + 12)};
  }
  return id;
}

std::string name_of(const CpuidLeaves& id) {
  char name[CPU_NAME_SIZE];
  // The filler makes a missing terminator visible as extra x characters.
  std::memset(name, 'x', sizeof name);
  return sys_cpu_name_of(id, name);
}

struct NameCase {
  CpuidLeaves id;
  const char* expected;
};

TEST(CpuName, BrandStringIsTrimmedAndReplacesTheTables) {
  const NameCase cases[] = {
      {brand_leaves("       Intel(R) Pentium(R) 4 CPU 3.00GHz  "), "Intel(R) Pentium(R) 4 CPU 3.00GHz"},
      {brand_leaves("\tTab stays "), "\tTab stays"},
      {brand_leaves(std::string(48, 'W').c_str()), "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
      {brand_leaves("                "), ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(name_of(c.id), c.expected);
}

TEST(CpuName, IntelBrandIndexAndSignatureTables) {
  // A brand index found in the tables gives the name without the vendor text. Otherwise the name
  // is built from vendor, type and family/model: signature(15, 2, 1) yields OverDrive and Pentium
  // 4/Xeon/Celeron. Index 0x16 falls through to the signature, and parts without an entry are left
  // out, as for family 7.
  const NameCase cases[] = {
      {vendor_leaves("GenuineIntel", signature(15, 2), 8), "Intel Pentium 4 processor"},
      {vendor_leaves("GenuineIntel", signature(6, 8), 1), "Intel Celeron processor"},
      {vendor_leaves("GenuineIntel", signature(15, 0), 15), "Mobile Intel Celeron processor"},
      {vendor_leaves("GenuineIntel", signature(5, 4, 0)),
       "GenuineIntel Original OEM Pentium processor with MMX technology"},
      {vendor_leaves("GenuineIntel", signature(4, 7, 2)),
       "GenuineIntel Dual-capable i486 Write-Back enhanced DX2 processor"},
      {vendor_leaves("GenuineIntel", signature(6, 7, 3)), "GenuineIntel Pentium III/Xeon processor"},
      {vendor_leaves("GenuineIntel", signature(15, 2, 1)),
       "GenuineIntel OverDrive Pentium 4/Xeon/Celeron processor"},
      {vendor_leaves("GenuineIntel", signature(3, 0, 0), 0x16),
       "GenuineIntel Original OEM i386 processor"},
      {vendor_leaves("GenuineIntel", signature(7, 1, 3)), "GenuineIntel processor"},
      // Only the first four characters pick the vendor's tables.
      {vendor_leaves("GenuFakeCPU!", signature(6, 3), 11), "Intel Xeon processor"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(name_of(c.id), c.expected);
}

TEST(CpuName, AmdCyrixAndOtherVendors) {
  CpuidLeaves no_leaves = vendor_leaves("GenuineIntel", signature(5, 4), 8);
  no_leaves.std0.eax = 0;
  // A model with no name of its own falls back to a family text with the number, as model 12 of
  // family 5 does; AMD family 15 has no entry, which leaves just the vendor.
  const NameCase cases[] = {
      {vendor_leaves("AuthenticAMD", signature(5, 8)), "AuthenticAMD K6-2 Model 8 processor"},
      {vendor_leaves("AuthenticAMD", signature(5, 3)), "AuthenticAMD K6 Model 3 processor"},
      {vendor_leaves("AuthenticAMD", signature(5, 12)), "AuthenticAMD K5/K6 model 12 processor"},
      {vendor_leaves("AuthenticAMD", signature(6, 2)), "AuthenticAMD Athlon model 2 processor"},
      {vendor_leaves("AuthenticAMD", signature(6, 5)), "AuthenticAMD Duron/Athlon model 5 processor"},
      {vendor_leaves("AuthenticAMD", signature(6, 7)), "AuthenticAMD Mobile Duron Model 7 processor"},
      {vendor_leaves("AuthenticAMD", signature(4, 14)), "AuthenticAMD 486 model 14 processor"},
      {vendor_leaves("AuthenticAMD", signature(15, 1)), "AuthenticAMD processor"},
      {vendor_leaves("CyrixInstead", signature(5, 4)), "CyrixInstead BXm processor"},
      {vendor_leaves("CyrixInstead", signature(6, 0)), "CyrixInstead 6x86/MX processor"},
      {vendor_leaves("CyrixInstead", signature(5, 3)), "CyrixInstead processor"},
      {vendor_leaves("CentaurHauls", signature(6, 9)), "CentaurHauls processor"},
      // A highest standard leaf of 0 says nothing about the signature.
      {no_leaves, "GenuineIntel processor"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(name_of(c.id), c.expected);
}

TEST(CpuName, TrimRemovesOnlyBlanksAtBothEnds) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"\tx \n ", "\tx \n"}, {"abc", "abc"}};
  for (const auto& c : cases) {
    char text[16];
    std::strcpy(text, c.in);
    // Trimming is done in place and the text moved to the front, so the pointer returned is the
    // one passed in.
    EXPECT_EQ(sys_trim_spaces(text), text);
    EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
  }
}

struct TopologyCase {
  const char* what;
  CpuidLeaves id;
  Index processors;
  Index packages, cores, threads;
};

constexpr uint32_t HTT = 1u << 28;

CpuidLeaves intel_topo(uint32_t highest, uint32_t leaf4_cores, bool htt, uint32_t logical) {
  CpuidLeaves id{};
  id.std0 = leaf0(highest, "GenuineIntel");
  id.std1 = {signature(6, 15), logical << 16, 0, htt ? HTT : 0};
  // Leaf 4 holds the core count less one in bits 26 to 31, so leaf4_cores must be at least 1.
  id.std4 = {(leaf4_cores - 1) << 26, 0, 0, 0};
  return id;
}

CpuidLeaves amd_topo(uint32_t highest_ext, bool legacy, bool htt, uint32_t logical,
                     uint32_t ext8_cores) {
  CpuidLeaves id{};
  id.std0 = leaf0(1, "AuthenticAMD");
  id.std1 = {signature(15, 1), logical << 16, 0, htt ? HTT : 0};
  id.ext0 = {highest_ext, 0, 0, 0};
  // Bit 1 makes the logical count mean cores instead of threads.
  id.ext1 = {0, 0, legacy ? 2u : 0u, 0};
  id.ext8 = {0, 0, ext8_cores - 1, 0};
  return id;
}

TEST(CpuTopology, CountsByVendorLeaves) {
  CpuidLeaves other{};
  other.std0 = leaf0(4, "CentaurHauls");
  // On Intel the logical count covers the package and is divided by the cores: 8 / 4 = 2 threads,
  // and 16 / (4 * 2) = 2 packages. On AMD it is the threads per core, or the cores in the legacy
  // case. Six processors at four per package are 1.5, hence 2.
  const TopologyCase cases[] = {
      {"intel leaf 4", intel_topo(4, 4, true, 8), 16, 2, 4, 2},
      {"intel without leaf 4", intel_topo(3, 4, true, 2), 4, 2, 1, 2},
      {"intel single thread", intel_topo(11, 2, false, 0), 4, 2, 2, 1},
      {"intel rounds packages up", intel_topo(4, 2, true, 4), 6, 2, 2, 2},
      {"amd legacy cores", amd_topo(0x80000008u, true, true, 2, 8), 2, 1, 2, 1},
      {"amd cores from ext 8", amd_topo(0x80000008u, false, true, 2, 4), 16, 2, 4, 2},
      {"amd without ext 8", amd_topo(0x80000001u, false, false, 0, 4), 2, 2, 1, 1},
      {"amd ext 1 out of range", amd_topo(0x80000000u, true, true, 2, 4), 4, 2, 1, 2},
      {"other vendor", other, 3, 3, 1, 1},
  };
  for (const TopologyCase& c : cases) {
    CpuTopology t = sys_cpu_topology_of(c.id, c.processors);
    EXPECT_EQ(t.packages, c.packages) << c.what;
    EXPECT_EQ(t.cores, c.cores) << c.what;
    EXPECT_EQ(t.threads, c.threads) << c.what;
  }
}

TEST(CpuTopology, ZeroCountsFromHypervisorsAreFlooredAtOne) {
  // Zero or too few logical processors give a quotient of 0, as 2 / 4 does, which would then be a
  // divisor for the packages.
  const TopologyCase cases[] = {
      {"intel logical 0", intel_topo(4, 4, true, 0), 8, 2, 4, 1},
      {"intel fewer logical than cores", intel_topo(4, 4, true, 2), 8, 2, 4, 1},
      {"amd legacy logical 0", amd_topo(0x80000008u, true, true, 0, 1), 4, 4, 1, 1},
      {"amd threads 0", amd_topo(0x80000008u, false, true, 0, 2), 4, 2, 2, 1},
      {"no processor count", intel_topo(4, 2, true, 4), 0, 1, 2, 2},
  };
  for (const TopologyCase& c : cases) {
    CpuTopology t = sys_cpu_topology_of(c.id, c.processors);
    EXPECT_EQ(t.packages, c.packages) << c.what;
    EXPECT_EQ(t.cores, c.cores) << c.what;
    EXPECT_EQ(t.threads, c.threads) << c.what;
  }
}

// A timer that advances one millisecond per reading; the counter runs at
// a rate that may change from one round (61 readings) to the next.
struct FakeClock {
  std::vector<unsigned> mhz_by_round;
  uint32_t ms;
  uint64_t ticks;
  int readings;
};

void fake_sample(void* ctx, uint32_t* ms, uint64_t* ticks) {
  auto* c = static_cast<FakeClock*>(ctx);
  if (c->readings++ > 0) {
    // readings is already incremented: readings 1 to 61 give round 0 and reading 62 gives round 1,
    // starting over at the end of the list.
    std::size_t round = (c->readings - 1) / 61 % c->mhz_by_round.size();
    c->ms += 1;
    c->ticks += uint64_t(c->mhz_by_round[round]) * 1000;
  }
  *ms = c->ms;
  *ticks = c->ticks;
}

// A timer that jumps by a fixed step per reading.
struct StepClock {
  uint32_t ms;
  uint32_t step;
  uint64_t ticks;
};

void step_sample(void* ctx, uint32_t* ms, uint64_t* ticks) {
  auto* c = static_cast<StepClock*>(ctx);
  *ms = c->ms;
  *ticks = c->ticks;
  // Advances after reporting, so the first reading is the start value. The rate is 1000 MHz, or
  // 1000000 ticks per millisecond.
  c->ms += c->step;
  c->ticks += uint64_t(c->step) * 1000 * 1000;
}

TEST(CpuClock, RoundSettlesThenCountsAtLeastFortyMilliseconds) {
  const struct {
    uint32_t start, step, ms;
  } cases[] = {{0, 1, 40}, {100, 7, 42}, {0xFFFFFFF0u, 3, 42}, {5, 50, 50}};
  // The count runs to the first step at or past 40 ms: 6 * 7 = 42, or one step of 50. From
  // 0xFFFFFFF0 the timer passes 2^32 on the way, and the unsigned difference still has to be
  // right.
  for (const auto& c : cases) {
    StepClock clock{c.start, c.step, 0};
    CpuClockRound r = sys_cpu_clock_round(step_sample, &clock);
    EXPECT_EQ(r.ms, c.ms) << c.start << " step " << c.step;
    EXPECT_EQ(r.ticks, uint64_t(c.ms) * 1000 * 1000) << c.start << " step " << c.step;
  }
}

CpuClockRound round_at(unsigned mhz, uint32_t ms = 40, uint64_t extra = 0) {
  // round_at(2400) is 96000000 ticks in 40 ms; extra adds part of one MHz.
  return {uint64_t(mhz) * ms * 1000 + extra, ms};
}

// Feeds rounds until the measurement ends; returns its result and the
// rounds it took (0 when it never ended).
std::pair<unsigned, int> feed(const std::vector<CpuClockRound>& rounds) {
  CpuClockRounds state{};
  unsigned mhz = 0;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    if (sys_cpu_clock_add(&state, rounds[i], &mhz)) return {mhz, int(i) + 1};
  }
  return {0, 0};
}

TEST(CpuClock, StopsWhenThreeEstimatesAgreeWithinTwo) {
  // The distance is from the mean of the last three: 1802 / 3 = 600.67 is 1.67 from 599, but 1801
  // / 3 = 600.33 is 2.33 from 598. The mean is rounded up, so 601.33 gives 602 once 598 has
  // dropped out.
  EXPECT_EQ(feed({round_at(599), round_at(601), round_at(602)}), std::make_pair(601u, 3));
  EXPECT_EQ(feed({round_at(598), round_at(601), round_at(602)}), std::make_pair(0u, 0));
  EXPECT_EQ(feed({round_at(598), round_at(601), round_at(602), round_at(601)}),
            std::make_pair(602u, 4));
  EXPECT_EQ(feed({round_at(3000), round_at(3000)}), std::make_pair(0u, 0));
  // Each estimate is truncated: 2999.99 MHz counts as 2999.
  EXPECT_EQ(feed({round_at(2999, 41, 40999), round_at(2999, 40, 39999), round_at(3001)}),
            std::make_pair(3000u, 3));
}

TEST(CpuClock, TwentiethRoundAveragesAllTicks) {
  std::vector<CpuClockRound> rounds;
  // Rates 100 MHz apart don't settle, so all 20 rounds are used. The longer last one weighs
  // double: 884000 / 840 gives 1052, where a plain mean of the rates would be 1050.
  for (int i = 0; i < 19; ++i) rounds.push_back(round_at(i % 2 ? 1100 : 1000));
  rounds.push_back(round_at(1100, 80));
  unsigned expected = (10 * 1000 * 40 + 9 * 1100 * 40 + 1100 * 80) / (19 * 40 + 80);
  EXPECT_EQ(feed(rounds), std::make_pair(expected, 20));
}

TEST(CpuClock, MeasurementRunsRoundsOfTheSampler) {
  FakeClock steady{{2400}, 0, 0, 0};
  EXPECT_EQ(sys_cpu_clock_measure(fake_sample, &steady), 2400u);
  EXPECT_EQ(steady.readings, 3 * 61);

  FakeClock alternating{{1000, 1100}, 0, 0, 0};
  EXPECT_EQ(sys_cpu_clock_measure(fake_sample, &alternating), 1050u);
  EXPECT_EQ(alternating.readings, 20 * 61);
}

#if !VX_64BIT
TEST(CpuClock, NominalRates) {
  // Values close to a standard rate snap to it, others stay: 202 becomes 200, 203 is kept. In the
  // cases from 992 up the nearest hundred is taken, with 1050 going up.
  const unsigned cases[][2] = {{199, 200}, {203, 203}, {202, 200}, {658, 658}, {660, 667},
                               {150, 150}, {991, 991}, {992, 1000}, {995, 1000}, {1012, 1000},
                               {1049, 1000}, {1050, 1100}, {1060, 1100}, {2993, 3000}};
  for (const auto& c : cases) EXPECT_EQ(sys_cpu_nominal_mhz(c[0]), c[1]) << c[0];
}
#endif

// The real instruction: on this machine a virtual processor, under the
// 32-bit emulator the emulator's own; compare with the compiler's CPUID.
TEST(CpuReal, FeaturesVendorAndNameMatchTheInstruction) {
  ASSERT_TRUE(sys_cpuid_supported());
  unsigned a, b, c, d;
  uint64_t highest = 0, ebx = 0;
  sys_cpuid(0x80000000u, &highest, nullptr, nullptr, nullptr);
  sys_cpuid(0, nullptr, &ebx, nullptr, nullptr);
  EXPECT_EQ(highest, __get_cpuid_max(0x80000000u, nullptr));
  __get_cpuid(0, &a, &b, &c, &d);
  EXPECT_EQ(ebx, b);

  ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
  uint64_t features = sys_cpu_features();
  // EDX fills the low half and ECX the high half; ECX is widened before the shift, which would
  // otherwise exceed its 32 bits.
  EXPECT_EQ(features, uint64_t(d) | uint64_t(c) << 32);
  EXPECT_TRUE(features & CPU_FEATURE_TSC);
  EXPECT_TRUE(features & CPU_FEATURE_SSE2);

  __get_cpuid(0, &a, &b, &c, &d);
  char vendor[13] = {};
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  int expected = std::string(vendor) == "GenuineIntel" ? CPU_VENDOR_INTEL
                 : std::string(vendor) == "AuthenticAMD" ? CPU_VENDOR_AMD
                                                          : CPU_VENDOR_OTHER;
  EXPECT_EQ(sys_cpu_vendor(), expected) << vendor;

  ASSERT_GE(__get_cpuid_max(0x80000000u, nullptr), 0x80000004u);
  char brand[49] = {};
  for (unsigned i = 0; i < 3; ++i) {
    __get_cpuid(0x80000002u + i, &a, &b, &c, &d);
    std::memcpy(brand + 16 * i, &a, 4);
    std::memcpy(brand + 16 * i + 4, &b, 4);
    std::memcpy(brand + 16 * i + 8, &c, 4);
    std::memcpy(brand + 16 * i + 12, &d, 4);
  }
  std::string trimmed = brand;
  trimmed.erase(0, trimmed.find_first_not_of(' '));
  trimmed.erase(trimmed.find_last_not_of(' ') + 1);
  // Compares addresses: the name is kept in g_cpu_name, and the pointer returned is that buffer.
  EXPECT_EQ(sys_cpu_name(), g_cpu_name);
  EXPECT_EQ(std::string(g_cpu_name), trimmed);
  EXPECT_FALSE(trimmed.empty());
}

bool same_affinity(const cpu_set_t& a) {
  cpu_set_t now;
  return sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&a, &now);
}

TEST(CpuReal, TopologyCoversEveryProcessorAndRestoresAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  Index packages = 0, cores = 0, threads = 0;
  EXPECT_EQ(sys_cpu_topology(&packages, &cores, &threads), packages);
  EXPECT_GE(packages, 1);
  EXPECT_GE(cores, 1);
  EXPECT_GE(threads, 1);
  // Packages are rounded up, so the product may exceed the processors online but not fall short.
  EXPECT_GE(packages * cores * threads, Index(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(sys_cpu_topology(nullptr, nullptr, nullptr), packages);
  EXPECT_TRUE(same_affinity(before));
}

TEST(CpuReal, MeasuredClockIsPlausibleAndSchedulingRestored) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int policy = sched_getscheduler(0);
  unsigned mhz = sys_cpu_measure_mhz();
  EXPECT_GE(mhz, 100u);
  EXPECT_LE(mhz, 10000u);
  EXPECT_TRUE(same_affinity(before));
  EXPECT_EQ(sched_getscheduler(0), policy);
}

TEST(CpuReal, MeasurementGoesOnWhenRealTimePriorityIsRefused) {
  ChildResult r = child_run({child_tool_path("cpu_clock_child")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int refused = 0, same = 0;
  unsigned mhz = 0;
  // All three fields must be read; refused has to be 1, or the run would not have met the case
  // named here.
  ASSERT_EQ(std::sscanf(r.out.c_str(), "refused %d mhz %u same %d", &refused, &mhz, &same), 3)
      << r.out;
  EXPECT_EQ(refused, 1);
  EXPECT_GE(mhz, 100u);
  EXPECT_LE(mhz, 10000u);
  EXPECT_EQ(same, 1);
}

}  // namespace
