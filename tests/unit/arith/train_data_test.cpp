/*
 * Checks how a training record gets its starting values, how a settings file changes it, and how
 * it is written back. The load tests write text to a fixture file, start from the built-in record
 * and compare the result with TRAIN_DEFAULTS, so whatever the text leaves alone must still hold
 * its default. The save tests build a record, write it over an existing file, load it back and
 * also inspect the raw text. The mask comes first in all of this: its bit count decides how many
 * extra values belong to the record.
 */
#include "arith/train_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys_ini.h"

namespace {

const char BASE[] = "vx_train_fixture";

std::string fixture_path() {
  char path[4096];
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns a string.
  EXPECT_EQ(sys_ini_path(BASE, path, sizeof path), 0);
  return path;
}

// Loads the defaults and then a settings file holding text (none when
// text is null).
TrainData load(const char* text) {
  std::string path = fixture_path();
  // Even with no text to write, a file left by an earlier run has to go, or the missing-file case
  // would load it.
  std::remove(path.c_str());
  if (text) {
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  TrainData t;
  // The load works on top of an already filled record, so the defaults must be set first.
  train_set_defaults(TRAIN_BUILTIN, &t);
  train_load(&t, BASE);
  std::remove(path.c_str());
  return t;
}

// Counts bit by bit, as a check on train_count_sizes and the stored counts. Bits at or above
// FFT_SIZE_COUNT are not looked at.
Index popcount(const std::uint32_t* mask) {
  Index n = 0;
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k) n += (mask[k / 32] >> (k % 32)) & 1;
  return n;
}

// Compares the half-open range of positions from..to-1; equal bounds compare nothing and give
// true.
bool same_extras(const TrainData& a, const TrainData& b, Index from, Index to) {
  return std::memcmp(a.extra + from, b.extra + from, (to - from) * sizeof a.extra[0]) == 0;
}

TEST(TrainDefaults, TableIsConsistent) {
  const TrainData& d = TRAIN_DEFAULTS;
  EXPECT_EQ(d.state, UIndex(TRAIN_BUILTIN));
  EXPECT_EQ(d.xops[0], 0u);
  EXPECT_EQ(d.xops[1], 0u);
  EXPECT_EQ(d.xops[2], VX_64BIT ? 120u : 34u);
  EXPECT_EQ(d.count, VX_64BIT ? 275 : 248);
  EXPECT_EQ(popcount(d.mask), d.count);
  EXPECT_EQ(d.mask[0], 0xab9a94dbu);
  // Mask word 13 starts at size 416. In the 32-bit build five bits are set there, the last for
  // size 420; in the 64-bit build the word is full up to size 447.
  EXPECT_EQ(d.mask[13], VX_64BIT ? 0xffffffffu : 0x1fu);
  EXPECT_EQ(d.extra[5], 3);
  EXPECT_EQ(d.extra[156], 13);
  EXPECT_EQ(d.extra[187], 2);
  EXPECT_EQ(d.extra[188], 31);
  EXPECT_EQ(d.extra[d.count - 1], 31);
  for (Index k = d.count; k < FFT_SIZE_COUNT; ++k) ASSERT_EQ(d.extra[k], 0) << k;
}

TEST(TrainDefaults, CustomStartEnablesEverySize) {
  TrainData t;
  train_set_defaults(TRAIN_CUSTOM, &t);
  EXPECT_EQ(t.state, UIndex(TRAIN_CUSTOM));
  EXPECT_EQ(t.count, FFT_SIZE_COUNT);
  EXPECT_EQ(popcount(t.mask), FFT_SIZE_COUNT);
  EXPECT_EQ(train_count_sizes(t.mask), FFT_SIZE_COUNT);
  EXPECT_EQ(t.mask[13], VX_64BIT ? 0xffffffffu : 0x1fu);
  EXPECT_EQ(t.xops[2], 0u);
  for (Index k = 0; k < FFT_SIZE_COUNT; ++k) ASSERT_EQ(t.extra[k], 0) << k;
}

TEST(TrainLoad, MissingFileKeepsTheDefaults) {
  TrainData t = load(nullptr);
  EXPECT_EQ(std::memcmp(&t, &TRAIN_DEFAULTS, sizeof t), 0);
  // A file without a [Train] section must act like no file at all, down to the state field.
  t = load("[Options]\nFancy=raw\n");
  EXPECT_EQ(std::memcmp(&t, &TRAIN_DEFAULTS, sizeof t), 0);
}

TEST(TrainLoad, XopsAloneLeavesMaskAndExtras) {
  // Extra1 is ignored here because no Mask key comes with it. The two XOPS numbers replace the
  // first two entries and the third keeps its default.
  TrainData t = load("[Train]\nXOPS=100,200\nExtra1=9,9,9\n");
  EXPECT_EQ(t.state, UIndex(TRAIN_CUSTOM));
  EXPECT_EQ(t.xops[0], 100u);
  EXPECT_EQ(t.xops[1], 200u);
  EXPECT_EQ(t.xops[2], TRAIN_DEFAULTS.xops[2]);
  EXPECT_EQ(t.count, TRAIN_DEFAULTS.count);
  EXPECT_TRUE(same_extras(t, TRAIN_DEFAULTS, 0, FFT_SIZE_COUNT));

  // The x reads as 0 and ends the list, so the 3 after it is not stored and entry 2 keeps its
  // default.
  t = load("[Train]\nXOPS=1,x,3\n");
  EXPECT_EQ(t.xops[0], 1u);
  EXPECT_EQ(t.xops[1], 0u);
  EXPECT_EQ(t.xops[2], TRAIN_DEFAULTS.xops[2]);
}

// A hand-edited number too large for its entry saturates instead of
// wrapping round to a small limit.
TEST(TrainLoad, OversizedXopsSaturate) {
  TrainData t = load("[Train]\nXOPS=4294967297,123456789012345678901234567890,7\n");
  // 4294967297 is 2^32 + 1: it fits a 64-bit entry exactly, while a 32-bit one would wrap to 1 and
  // must become all ones instead. The 7 shows that reading goes on after a saturated number.
  EXPECT_EQ(t.xops[0], sizeof(UIndex) == 8 ? UIndex(4294967297u) : UIndex(-1));
  EXPECT_EQ(t.xops[1], UIndex(-1));
  EXPECT_EQ(t.xops[2], 7u);
}

TEST(TrainLoad, ShortMaskRecountsOverAllWords) {
  TrainData t = load("[Train]\nMask=00000001 00000003\n");
  EXPECT_EQ(t.state, UIndex(TRAIN_CUSTOM));
  EXPECT_EQ(t.mask[0], 1u);
  EXPECT_EQ(t.mask[1], 3u);
  // The mask has 14 words; the 12 that the text does not give keep their defaults, and the count
  // covers them too.
  EXPECT_EQ(std::memcmp(t.mask + 2, TRAIN_DEFAULTS.mask + 2, 12 * sizeof t.mask[0]), 0);
  EXPECT_EQ(t.count, popcount(t.mask));
  EXPECT_EQ(t.xops[2], TRAIN_DEFAULTS.xops[2]);

  // A word takes at most eight hex digits of either case. The surplus 9aBc is skipped up to the
  // next blank, and the double blank does not produce an empty word.
  t = load("[Train]\nMask=123456789aBc  FfFfFfFf\n");
  EXPECT_EQ(t.mask[0], 0x12345678u);
  EXPECT_EQ(t.mask[1], 0xffffffffu);
  EXPECT_EQ(t.mask[2], TRAIN_DEFAULTS.mask[2]);
}

TEST(TrainLoad, EmptyMaskReadsNoExtras) {
  TrainData t = load("[Train]\nMask=0 0 0 0 0 0 0 0 0 0 0 0 0 0\nExtra1=5,5,5\n");
  EXPECT_EQ(t.count, 0);
  EXPECT_TRUE(same_extras(t, TRAIN_DEFAULTS, 0, FFT_SIZE_COUNT));
}

TEST(TrainLoad, ExtraKeysFillPositionsInTurn) {
  std::string forty;
  // Forty values are more than the 32 that the save test expects on one line, so a reader that
  // tied Extra2 to position 32 would fail here.
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + std::to_string(100 + i);
  std::string text =
      "[Train]\nMask=ffffffff\nExtra1=" + forty + "\nExtra2=-1, 70000 ,-70000,x,8\n" + "Extra3=7\n";
  TrainData t = load(text.c_str());
  // Only the first mask word is given. In the 64-bit build its 18 default bits become 32, so the
  // count goes from 275 to 289, far above the 44 positions used below.
  EXPECT_EQ(t.count, popcount(t.mask));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(t.extra[i], 100 + i) << i;
  EXPECT_EQ(t.extra[40], -1);
  EXPECT_EQ(t.extra[41], 32767);
  EXPECT_EQ(t.extra[42], -32768);
  // The x ends Extra2 without using up a position, so the 8 is dropped and the 7 of Extra3 lands
  // at 43.
  EXPECT_EQ(t.extra[43], 7);
  EXPECT_TRUE(same_extras(t, TRAIN_DEFAULTS, 44, FFT_SIZE_COUNT));

  // With Extra2 absent the reading ends there: Extra3 is not reached, and positions from 32 on
  // keep their defaults.
  t = load(
      "[Train]\nMask=ffffffff\nExtra1=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"
      "1,1,1,1\nExtra3=2\n");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.extra[i], 1) << i;
  EXPECT_TRUE(same_extras(t, TRAIN_DEFAULTS, 32, FFT_SIZE_COUNT));
}

TEST(TrainLoad, ExtrasStopAtTheCount) {
  // Mask 7 enables three sizes, so after 5 and 6 only the 7 is taken from Extra2; 8 and 9 would
  // lie past the count.
  TrainData t = load("[Train]\nMask=7 0 0 0 0 0 0 0 0 0 0 0 0 0\nExtra1=5,6\nExtra2=7,8,9\n");
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.extra[0], 5);
  EXPECT_EQ(t.extra[1], 6);
  EXPECT_EQ(t.extra[2], 7);
  EXPECT_EQ(t.extra[3], TRAIN_DEFAULTS.extra[3]);
}

// A settings file of this process alone: shards of this program run side
// by side.
struct OwnIni {
  std::string base = "vx_train_save_" + std::to_string(getpid());
  std::string path;
  OwnIni() {
    char p[4096];
    EXPECT_EQ(sys_ini_path(base.c_str(), p, sizeof p), 0);
    path = p;
    std::remove(path.c_str());
  }
  ~OwnIni() {
    std::remove(path.c_str());
    // One test puts a directory at this path. In the other cases the call fails and does no harm.
    rmdir(path.c_str());
  }
  void put(const char* text) const {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  std::string get() const {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    // A file that cannot be opened gives empty text, which the callers' searches then report as a
    // mismatch.
    if (!f) return text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
  }
};

// A record with `count` sizes enabled (the lowest ones) and extra values
// that tell their positions apart, with the 16-bit extremes among them.
TrainData record_of(Index count) {
  TrainData t;
  train_set_defaults(TRAIN_CUSTOM, &t);
  std::memset(t.mask, 0, sizeof t.mask);
  for (Index k = 0; k < count; ++k) t.mask[k / 32] |= std::uint32_t(1) << (k % 32);
  t.count = count;
  t.xops[0] = 1 << 20;
  t.xops[1] = 3 << 16;
  t.xops[2] = 230;
  for (Index k = 0; k < count; ++k) t.extra[k] = static_cast<std::int16_t>(k % 7 - 3);
  // These writes come after the loop and overwrite its pattern. The count must be at least 3, or
  // the last one would replace an extreme or land before the array.
  t.extra[0] = INT16_MAX;
  t.extra[1] = INT16_MIN;
  t.extra[count - 1] = -1;
  return t;
}

bool same_record(const TrainData& a, const TrainData& b) {
  // Extras past the count are left out: the loader does not fill them, so they hold whatever the
  // target record had before.
  return a.state == b.state && std::memcmp(a.xops, b.xops, sizeof a.xops) == 0 &&
         a.count == b.count && std::memcmp(a.mask, b.mask, sizeof a.mask) == 0 &&
         same_extras(a, b, 0, a.count);
}

Index count_keys(const std::string& text, const std::string& prefix) {
  Index n = 0;
  // The leading newline ties the prefix to the start of a line, so a key on the very first line is
  // not counted.
  for (std::size_t at = text.find("\n" + prefix); at != std::string::npos;
       at = text.find("\n" + prefix, at + 1))
    ++n;
  return n;
}

// Both counts in one file: the longer record's Extra10 to Extra14 must go
// when the shorter one is written over it, or a later reader would take
// them for its own; the [Options] section and comments stay.
TEST(TrainSave, RoundTripsThroughTheSettingsFile) {
  OwnIni ini;
  ini.put("; tuned by hand\n[Options]\nFancy=raw\n[Train]\n; measured\nXOPS=1,2,3\n");
  for (Index count : {FFT_SIZE_COUNT, Index{275}}) {
    SCOPED_TRACE(count);
    const TrainData saved = record_of(count);
    ASSERT_EQ(train_save(&saved, ini.base.c_str()), 0);
    TrainData loaded;
    // Starting from the built-in record, not the custom one, makes a field that the file fails to
    // carry show up as a difference.
    train_set_defaults(TRAIN_BUILTIN, &loaded);
    train_load(&loaded, ini.base.c_str());
    EXPECT_TRUE(same_record(loaded, saved));
    const std::string text = ini.get();
    // One line holds up to 32 values: 275 sizes need (275 + 31) / 32 = 9 lines, and either build's
    // full set needs 14.
    EXPECT_EQ(count_keys(text, "Extra"), (count + 31) / 32);
    EXPECT_EQ(count_keys(text, "Mask="), 1);
    EXPECT_NE(text.find("; tuned by hand\n[Options]\nFancy=raw\n[Train]\n; measured\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nXOPS=1048576,196608,230\n"), std::string::npos);
  }
  const std::string text = ini.get();
  // Extra9 holds positions 256 to 274, 19 values. 256 % 7 - 3 = 1 starts the pattern, and the
  // final -1 is the value record_of puts at count - 1.
  EXPECT_NE(text.find("\nExtra9=1,2,3,-3,-2,-1,0,1,2,3,-3,-2,-1,0,1,2,3,-3,-1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nExtra1=32767,-32768,"), std::string::npos);
  // 275 = 8 * 32 + 19, so eight words are full and the ninth has 19 bits. The zero words must be
  // written too, because a reader keeps its defaults for words that are not given.
  EXPECT_NE(text.find("\nMask=ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff "
                      "ffffffff 0007ffff 00000000 00000000 00000000 00000000 00000000\n"),
            std::string::npos);
}

// A settings file that cannot be replaced (here a directory in its place)
// is reported, not passed over.
TEST(TrainSave, FailedWriteIsReported) {
  OwnIni ini;
  ASSERT_EQ(mkdir(ini.path.c_str(), 0755), 0);
  const TrainData t = record_of(275);
  EXPECT_EQ(train_save(&t, ini.base.c_str()), -1);
}

}  // namespace

