// The calculator's checksum line, read from its report, and the runs that
// must reproduce it under switches that change how the products run but
// never what they give.
#pragma once

#include <string>
#include <vector>

// "Checksum : xxxxxxxx" of a run's standard output, or "none".
std::string checksum_line(const std::string& out);

// Arguments added to a run, and its environment.
struct RunVariant {
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// Runs the program's arguments plus the variant's and expects the
// checksum line `want`; a variant with an environment (the one that
// swaps) must also report disk space used.
void expect_variant_checksum(const std::vector<std::string>& args, const RunVariant& variant,
                             const std::string& want);
