#pragma once
// The host without a display: launches the application, lets start-up
// settle and writes a picture of the key window.
#include <filesystem>

#include "kit/app/window_host.h"

namespace kit {

class HeadlessHost final : public WindowHost {
 public:
  struct Options {
    std::filesystem::path picture;  // empty: no picture
    double quietSeconds = 2;        // timers further off do not hold the picture back
    double limitSeconds = 20;       // real time allowed for settling
  };
  explicit HeadlessHost(Options options) : options_(std::move(options)) {}

  // 0 when the picture was written; the exit status when the application
  // ended itself; 1 when there is no window or the picture cannot be written.
  int run(Application& application, const Value& launchOptions) override;

 private:
  Options options_;
};

}  // namespace kit
