#pragma once
// Runs a program of the build as a child and collects what it says: for
// tests that need a process of their own (what happens at its exit).
#include <string>
#include <vector>

namespace kstest {

struct ChildOutcome {
  int status = -1;     // the wait status (WIFEXITED, WEXITSTATUS)
  std::string output;  // its standard output and error together
  bool exitedWith(int code) const;
};

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kstest
