/*
 * Runs a program with a variant's extra arguments and environment and compares the checksum line
 * it prints.
 */
#include "support/program_checksum.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/child.h"

std::string checksum_line(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Checksum : [0-9a-f]{8}"))) return "none";
  return m.str();
}

void expect_variant_checksum(const std::vector<std::string>& args, const RunVariant& variant,
                             const std::string& want) {
  // Labels failures with the variant's first argument, so args must not be empty.
  SCOPED_TRACE(variant.args[0]);
  std::vector<std::string> all = args;
  all.insert(all.end(), variant.args.begin(), variant.args.end());
  const ChildResult r = child_run(all, "", variant.env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(checksum_line(r.out), want) << r.out;
  // A variant with environment entries must also report disk use.
  if (!variant.env.empty()) {
    EXPECT_NE(r.out.find("Total disk space used"), std::string::npos) << r.out;
  }
}
