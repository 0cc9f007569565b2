// Runs a built program as a child process and captures what it printed.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
  std::string out;
  std::string err;
  int exit_code;  // -1 when the child did not exit normally
  int signal;     // the signal that ended it, else 0
};

// Path of a program in the test-tools directory.
std::string child_tool_path(const std::string& name);

// Path of a deliverable (vxn64, vxr64, vxn, vxr) in the program directory.
std::string child_program_path(const std::string& name);

// Runs argv[0] with the rest as arguments, under the build's emulator when
// there is one; input is written to its standard input. The environment
// gets extra "NAME=value" entries.
ChildResult child_run(const std::vector<std::string>& argv, const std::string& input = "",
                      const std::vector<std::string>& env = {});
