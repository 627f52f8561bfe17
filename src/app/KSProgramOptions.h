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
  std::filesystem::path picture;  // headless: where the first screen's picture goes
  bool help = false;
  std::string error;  // set when the command line cannot be used

  static KSProgramOptions parse(const std::vector<std::string>& arguments);
  static const char* usage();
};
