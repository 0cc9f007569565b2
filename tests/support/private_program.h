// A fixture that runs a private copy of the calculator in a directory of
// its own, so that no settings file beside the built program, and no file
// of another test, changes what it does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child.h"

class PrivateProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the copy with the arguments, in its directory.
  ChildResult run(std::vector<std::string> args);
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string program_;

 private:
  std::string old_cwd_;
};
