#pragma once
// The command line of `kestova`.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct KSProgramOptions {
  std::optional<std::filesystem::path> dataRoot;  // nothing: the user's data folder
  std::optional<std::string> host;                // nothing: the configuration's
  double screenHeight = 568;                      // 568 or 480 points
  bool headless = false;
  // Where the instruments are reached: "bluez" (the system's Bluetooth),
  // "simulated" (one simulated instrument of each family); nothing: BlueZ
  // when it has an adapter, otherwise the simulated ones.
  std::optional<std::string> bluetooth;
  std::filesystem::path picture;  // headless: where the first screen's picture goes (empty: the data folder)
  bool help = false;
  std::string error;  // set when the command line cannot be used

  static KSProgramOptions parse(const std::vector<std::string>& arguments);
  static const char* usage();
};
