/*
 * Starts a program with its three standard streams on pipes, feeds it the input while collecting
 * both outputs, then reaps it and records how it ended. Control runs from child_run through fork
 * and exec to pump, which returns once both output pipes are closed or poll fails.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

std::string child_tool_path(const std::string& name) {
  return std::string(VX_TEST_BIN_DIR) + "/" + name;
}

std::string child_program_path(const std::string& name) {
  return std::string(VX_PROGRAM_DIR) + "/" + name;
}

namespace {

// Serves both outputs in one loop, since a child blocked on a full error pipe would never finish
// its output.
void pump(int in_fd, const std::string& input, int out_fd, int err_fd, ChildResult& r) {
  size_t written = 0;
  // With nothing to send, closing at once gives the child end of file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0) {
    // poll skips entries whose descriptor is -1, so closed streams can stay in the array.
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) break;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out_fd : err_fd) = -1;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
}

}  // namespace

ChildResult child_run(const std::vector<std::string>& argv, const std::string& input,
                      const std::vector<std::string>& env) {
  std::vector<std::string> args;
  if (std::strlen(VX_EMULATOR) > 0) args.push_back(VX_EMULATOR);
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {"", "pipe failed", -1, 0};
  // Writing to a child that has closed its input must fail in pump, not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A child that kept the write end of its own input would never see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execve(cargs[0], cargs.data(), cenv.data());
    // Status 127 marks a failed exec; _exit leaves the parent's copied stdio buffers unflushed.
    _exit(127);
  }
  // While the parent holds the child's write ends, the output pipes never reach end of file and
  // pump would hang.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ChildResult r{"", "", -1, 0};
  pump(in[1], input, out[0], err[0], r);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}
