#pragma once
// The desktop host over SDL2: one window showing the screen's points at the
// largest scale (at most the screen's own, fractional where needed) that
// fits the display's usable area with the window's frame; the member may
// resize it, and it keeps the screen's aspect. The pointer becomes one
// finger (press, drag, release through hit-testing), the wheel scrolls what
// is under the pointer in its own coordinates. Text comes from the physical
// keyboard, so no on-screen keys cover the screen: typed text (an input
// method's included), Return (the field's return key), Tab (the next field),
// Backspace and the arrow keys reach the first responder (while an alert is
// shown, only one of its own fields, and Escape is the alert's cancel
// button). Without a field, the arrow keys, Page Up/Down, Space, Home and
// End scroll what is under the pointer (a view that scrolls only sideways
// takes vertical steps sideways). Escape and Return reach what is in front:
// an alert (Escape its cancel or only button, Return its only button), a
// field's picker (its 取消 and 完成), a sheet or an open drawer (closed), and
// only then the front screen: Escape does what its visible back button, or
// its own back or cancel item, does (the front screen found through
// presented screens, sheets and every container's front child). Closing the
// window ends the run. The main loop waits for the next SDL event or its next
// timer, whichever comes first, and the window is presented only when its
// picture changed.
#include <memory>
#include <optional>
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
    // The display's usable area in pixels; unset: as the display reports it.
    std::optional<Rect> usableArea;
  };

  // Keeps SDL off the desktop's buses for the run: its video set-up waits
  // without a bound on a bus that takes a connection and never answers.
  // SDL's first D-Bus set-up is made to fail at once (the buses' variables
  // point at nothing for the call, and are as they were after it), and SDL
  // does not try again; input methods then reach it through the display
  // server only. It changes the environment, so it is called only before
  // the process's first thread starts.
  static void keepOffDesktopBuses();

  // The scale (pixels per point) at which `points` fit `room` pixels, at
  // most `largest`.
  static double fittingScale(Size points, Size room, double largest);
  explicit SDLHost(Options options);
  ~SDLHost() override;
  SDLHost(const SDLHost&) = delete;
  SDLHost& operator=(const SDLHost&) = delete;

  // Opens the window (and SDL's video); false with the reason when it cannot.
  bool open(std::string* error = nullptr);
  // The window's title from now on (main thread).
  void setTitle(const std::string& title);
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

  // Pixels per point of what the window shows, and where the screen's
  // picture sits in the window (pixels).
  double displayScale() const { return displayScale_; }
  Point pictureOrigin() const { return origin_; }

  // What the window shows now, and how many frames were presented.
  const ImagePtr& presentedFrame() const { return presented_; }
  int presentedFrameCount() const { return presentedCount_; }
  // Ends the run after this turn with the status.
  void requestExit(int status);

 private:
  std::shared_ptr<Window> window() const;
  // Sizes and places the window for the usable area and its frame.
  void fitToDisplay();
  // After the member resized the window to `width` x `height` pixels.
  void resized(int width, int height);
  Point toPoints(double pixelX, double pixelY) const;
  void pointer(int type, double pixelX, double pixelY);
  void scrollAt(double pixelX, double pixelY, double dx, double dy);
  // A step of (dx, dy) points, or with `pages` that many pages of the view
  // it moves.
  void scrollAtPoint(Window& window, Point at, double dx, double dy, bool pages = false);
  // Where the pointer was last seen; the screen's middle before that.
  Point pointerAt(const Window& window) const;
  void key(int keyCode, unsigned modifiers);

  Options options_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ImagePtr presented_;
  int presentedCount_ = 0;
  double displayScale_ = 2;
  Point origin_;
  bool framed_ = false;  // the window manager's frame was taken into account
  bool pointerDown_ = false;
  std::optional<Point> pointerAt_;
  bool exitRequested_ = false;
  int exitStatus_ = 0;
};

}  // namespace kit
