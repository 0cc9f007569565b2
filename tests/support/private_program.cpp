/*
 * Copies the calculator into a fresh temporary directory, works from there during the test, and
 * then restores the old working directory.
 */
#include "support/private_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/sys_types.h"

namespace {

const char* const PROGRAM = VX_64BIT ? "vxn64" : "vxn";

}  // namespace

void PrivateProgram::SetUp() {
  char templ[] = "/tmp/vxn_run_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir_ = templ;
  program_ = dir_ + "/" + PROGRAM;
  std::ifstream in(child_program_path(PROGRAM), std::ios::binary);
  std::ofstream out(program_, std::ios::binary);
  out << in.rdbuf();
  // The copy must be flushed and closed before it runs; Linux refuses to execute a file open for
  // writing.
  out.close();
  // A newly created stream file has no execute permission.
  chmod(program_.c_str(), 0755);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void PrivateProgram::TearDown() {
  ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  std::string cmd = "rm -rf '" + dir_ + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

ChildResult PrivateProgram::run(std::vector<std::string> args) {
  args.insert(args.begin(), program_);
  return child_run(args);
}
