/*
 * Forks and execs a program, drains its merged output through one pipe until end of file, then
 * reaps it and returns the wait status with the text.
 */
#include "child_program.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kstest {

bool ChildOutcome::exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& arguments) {
  ChildOutcome outcome;
  // Built before the fork: in a threaded process the child may not allocate memory until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return outcome;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    // Only the standard streams: a descriptor of another thread's child or
    // connection kept here would hold it open.
    ::close_range(3, ~0U, 0);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  // Read to the end before waiting: a child facing a full pipe would block and not exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  if (::waitpid(child, &outcome.status, 0) != child) outcome.status = -1;
  return outcome;
}

}  // namespace kstest
