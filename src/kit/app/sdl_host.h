#pragma once
// The desktop host over SDL2: one window of the screen's size in points
// times its scale. The pointer becomes one finger (press, drag, release
// through hit-testing), the wheel scrolls what is under the pointer, typed
// text (an input method's included), Return, Backspace and the arrow keys
// reach the first responder; closing the window ends the run. The main loop
// waits for the next SDL event or its next timer, whichever comes first, and
// the window is presented only when its picture changed.
#include <memory>
#include <string>

#include "kit/app/window_host.h"
#include "kit/graphics/image.h"

union SDL_Event;

namespace kit {

class Window;

class SDLHost final : public WindowHost {
 public:
  struct Options {
    std::string title = "Kestova";
    bool hidden = false;  // tests under the dummy or offscreen driver
  };
  explicit SDLHost(Options options);
  ~SDLHost() override;
  SDLHost(const SDLHost&) = delete;
  SDLHost& operator=(const SDLHost&) = delete;

  // Opens the window (and SDL's video); false with the reason when it cannot.
  bool open(std::string* error = nullptr);
  int run(Application& application, const Value& launchOptions) override;

  // One turn of the loop: runs what is due, waits up to `maxWaitSeconds`
  // (negative: until something happens) for events, handles them, presents
  // if the picture changed. False once the run should end.
  bool runOnce(double maxWaitSeconds);
  // Handles one event; false when it ends the run (the window was closed).
  bool handleEvent(const SDL_Event& event);
  // Renders the key window and presents it when it differs from the last
  // frame presented; true when it presented.
  bool presentIfChanged();

  // What the window shows now, and how many frames were presented.
  const ImagePtr& presentedFrame() const { return presented_; }
  int presentedFrameCount() const { return presentedCount_; }
  // Ends the run after this turn with the status.
  void requestExit(int status);

 private:
  std::shared_ptr<Window> window() const;
  void pointer(int type, double pixelX, double pixelY);
  void scrollAt(double pixelX, double pixelY, double dx, double dy);
  void key(int keyCode);

  Options options_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ImagePtr presented_;
  int presentedCount_ = 0;
  bool pointerDown_ = false;
  bool exitRequested_ = false;
  int exitStatus_ = 0;
};

}  // namespace kit
