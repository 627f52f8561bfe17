// The entry point of the Kestova健康 client.
#include <cstdio>
#include <string>
#include <vector>

#include "app/KSProgram.h"

int main(int argc, char** argv) {
  const auto options = KSProgramOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(KSProgramOptions::usage(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "kestova: %s\n%s", options.error.c_str(), KSProgramOptions::usage());
    return 2;
  }
  return KSRunProgram(options);
}
