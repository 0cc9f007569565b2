/*
 * Checks the text form of a FancyLayout and the settings file that stores a CalcOptions. Two tests
 * work in memory: one compares formatted layouts with a table of texts, the other parses such
 * texts back into a record. The others load settings into a record, either after saving them or
 * with no file to read. The round trip also reads one key directly, to see the stored text itself.
 */
#include "calc/opt_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sys_ini.h"

namespace {

TEST(SavedLayout, TextsForEveryShape) {
  struct Case {
    FancyLayout layout;
    const char* text;
  };
  // The mask in the first member decides which fields count: the first row has FANCY_RAW set but
  // an empty mask, so it gives "default". Once the flags are present, FANCY_RAW replaces every
  // other field by "raw". Absent fields leave empty places between the commas.
  const Case cases[] = {
      {{0, FANCY_RAW, 1, 2, 3, 4, 1}, "default"},
      {{FANCY_FIELD_FL, FANCY_RAW, 0, 0, 0, 0, 0}, "raw"},
      {{0x3f, FANCY_RAW | FANCY_INDENT, 10, 50, 500, 1, 1}, "raw"},
      {{0x3f, 0, 10, 50, 500, 1, 1}, "10,50,500,1,row,noindent"},
      {{FANCY_FIELD_DPB | FANCY_FIELD_DC, 0, 0, 0, 500, 0, 1}, ",,500,,row,"},
      {{FANCY_FIELD_DPR, 0, 0, 20, 0, 0, 0}, ",20,,,,"},
      {{FANCY_FIELD_FL, FANCY_INDENT, 0, 0, 0, 0, 0}, ",,,,,indent"},
      {{FANCY_FIELD_DC | FANCY_FIELD_BS, 0, 0, 0, 0, 3, 2}, ",,,3,block,"},
      {{FANCY_FIELD_DPC, 0, -7, 0, 0, 0, 0}, "-7,,,,,"},
  };
  for (const Case& c : cases) {
    char text[128];
    opt_format_fancy(&c.layout, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(SavedLayout, ParsingTheSavedTextGivesTheLayoutBack) {
  const FancyLayout layouts[] = {
      {0x3f, FANCY_INDENT, 12, 60, 600, 2, 2},
      {FANCY_FIELD_DPB | FANCY_FIELD_DC, 0, 0, 0, 500, 0, 1},
      {FANCY_FIELD_FL, FANCY_RAW, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (const FancyLayout& l : layouts) {
    char text[128];
    opt_format_fancy(&l, text, sizeof text);
    FancyLayout back{};
    const char* end = nullptr;
    ASSERT_EQ(opt_parse_fancy(&back, text, &end), 0) << text;
    EXPECT_STREQ(end, "") << text;
    EXPECT_EQ(back.present, l.present) << text;
    EXPECT_EQ(back.flags, l.flags) << text;
    EXPECT_EQ(back.dpb, l.dpb) << text;
    EXPECT_EQ(back.dc, l.dc) << text;
  }
}

TEST(SavedOptions, RoundTripThroughTheFile) {
  const char base[] = "vx_options_fixture";
  char path[4096];
  ASSERT_EQ(sys_ini_path(base, path, sizeof path), 0);
  // A file left by an earlier run could supply keys this test never wrote.
  std::remove(path);

  CalcOptions saved{};
  saved.layout = {FANCY_FIELD_DPC | FANCY_FIELD_FL, FANCY_INDENT, 25, 0, 0, 0, 0};
  // 3 * 2^30 = 3221225472 is above the signed 32-bit maximum, so the value must be written and
  // read as unsigned.
  saved.memory = UIndex(3) << 30;
  saved.no_swap = 1;
  saved.no_cache = 1;
  opt_save_settings(&saved, base);

  CalcOptions loaded{};
  opt_load_settings(&loaded, base);
  EXPECT_EQ(loaded.layout.present, saved.layout.present);
  EXPECT_EQ(loaded.layout.flags, UIndex(FANCY_INDENT));
  EXPECT_EQ(loaded.layout.dpc, 25);
  EXPECT_EQ(loaded.memory, saved.memory);
  EXPECT_EQ(loaded.no_swap, 1u);
  EXPECT_EQ(loaded.no_sse3, 0u);
  EXPECT_EQ(loaded.no_mt, 0u);
  EXPECT_EQ(loaded.no_cache, 1u);

  char memory[32];
  sys_ini_read_string("Options", "Memory", "", memory, sizeof memory, path);
  EXPECT_STREQ(memory, "3221225472");
  // Zero is stored as the word "default", and loading it must overwrite the 3221225472 still held
  // in loaded.
  saved.memory = 0;
  opt_save_settings(&saved, base);
  sys_ini_read_string("Options", "Memory", "", memory, sizeof memory, path);
  EXPECT_STREQ(memory, "default");
  opt_load_settings(&loaded, base);
  EXPECT_EQ(loaded.memory, 0u);
  std::remove(path);
}

TEST(SavedOptions, MissingFileLeavesTheRecordAtDefaults) {
  CalcOptions o{};
  o.layout = {FANCY_FIELD_DPC, 0, 5, 0, 0, 0, 0};
  o.no_mt = 1;
  opt_load_settings(&o, "vx_options_absent");
  EXPECT_EQ(o.layout.present, 0u);  // "default" clears what was there
  EXPECT_EQ(o.no_mt, 0u);
  EXPECT_EQ(o.memory, 0u);
}

}  // namespace
