// A memory manager started on a private, empty swap directory; tear-down
// shuts it down and checks that no swap file is left behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct MemFixture : ::testing::Test {
  std::string swap_dir;
  void SetUp() override;
  void TearDown() override;
};

std::string mem_make_temp_dir();
std::vector<std::string> mem_dir_entries(const std::string& dir);
void mem_remove_dir(const std::string& dir);
