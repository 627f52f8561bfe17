// The entry point of the Kestova健康 client.
#include <cstdio>
#include <string>
#include <vector>

#include "app/KSProgram.h"
#include "kit/app/sdl_host.h"
#include "kit/devices/dbus/dbus_connection.h"

int main(int argc, char** argv) {
  // Read once, before any thread starts: the environment is never changed
  // while threads run, and no thread reads the buses' addresses from it.
  const auto buses = kit::BusAddresses::fromEnvironment();
  const auto options = KSProgramOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(KSProgramOptions::usage(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "kestova: %s\n%s", options.error.c_str(), KSProgramOptions::usage());
    return 2;
  }
  if (!options.headless) kit::SDLHost::keepOffDesktopBuses();
  return KSRunProgram(options, buses);
}
