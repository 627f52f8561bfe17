#include "kit/app/sdl_host.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/app/application.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/animation.h"
#include "kit/views/scroll_view.h"
#include "kit/views/text_input.h"
#include "kit/views/window.h"

namespace kit {

namespace {

// Tasks queued from other threads (replies, instruments) wake SDL's wait.
Uint32 wakeEventType() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

constexpr double kFrameInterval = 1.0 / 60;
constexpr double kWheelStep = 40;  // points per wheel notch

}  // namespace

struct SDLHost::Impl {
  SDL_Window* window = nullptr;
  bool videoStarted = false;
};

SDLHost::SDLHost(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

SDLHost::~SDLHost() {
  RunLoop::main().setWakeHandler(nullptr);
  if (impl_->window) SDL_DestroyWindow(impl_->window);
  if (impl_->videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SDLHost::open(std::string* error) {
  if (impl_->window) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  impl_->videoStarted = true;
  auto screen = Screen::mainScreen();
  const int width = static_cast<int>(std::lround(screen->bounds().width() * screen->scale()));
  const int height = static_cast<int>(std::lround(screen->bounds().height() * screen->scale()));
  const Uint32 flags = options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  impl_->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, flags);
  if (!impl_->window) {
    if (error) *error = SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  (void)wakeEventType();
  RunLoop::main().setWakeHandler([] {
    SDL_Event wake{};
    wake.type = wakeEventType();
    SDL_PushEvent(&wake);
  });
  return true;
}

std::shared_ptr<Window> SDLHost::window() const { return Window::keyWindow(); }

void SDLHost::requestExit(int status) {
  exitRequested_ = true;
  exitStatus_ = status;
}

int SDLHost::run(Application& application, const Value& launchOptions) {
  std::string error;
  if (!open(&error)) {
    std::fprintf(stderr, "cannot open a window: %s\n", error.c_str());
    return 1;
  }
  application.setExitHandler([this](int status) { requestExit(status); });
  application.launch(launchOptions);
  while (runOnce(-1)) {
  }
  application.setExitHandler(nullptr);
  return exitStatus_;
}

bool SDLHost::runOnce(double maxWaitSeconds) {
  auto& loop = RunLoop::main();
  loop.runUntilIdle();
  if (exitRequested_) return false;
  presentIfChanged();

  // Wait for the next event, the next timer, or the next frame of a
  // running animation, whichever is first.
  double wait = maxWaitSeconds;
  if (auto next = loop.nextTimerDate()) {
    const double due = std::max(0.0, next->timeIntervalSince1970() - Clock::current().now());
    wait = wait < 0 ? due : std::min(wait, due);
  }
  if (AnimationEngine::shared()->runningCount() > 0) wait = wait < 0 ? kFrameInterval : std::min(wait, kFrameInterval);
  if (loop.pendingTaskCount() > 0) wait = 0;

  SDL_Event event;
  const int got = wait < 0 ? SDL_WaitEvent(&event)
                           : SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(wait * 1000)));
  if (got) {
    if (!handleEvent(event)) return false;
    while (SDL_PollEvent(&event))
      if (!handleEvent(event)) return false;
  }
  loop.runUntilIdle();
  return !exitRequested_;
}

bool SDLHost::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      exitRequested_ = true;
      Application::sharedApplication()->terminate();
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        exitRequested_ = true;
        Application::sharedApplication()->terminate();
        return false;
      }
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) presented_.reset();  // draw again
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) pointer(SDL_MOUSEBUTTONDOWN, event.button.x, event.button.y);
      return true;
    case SDL_MOUSEMOTION:
      if (event.motion.state & SDL_BUTTON_LMASK) pointer(SDL_MOUSEMOTION, event.motion.x, event.motion.y);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) pointer(SDL_MOUSEBUTTONUP, event.button.x, event.button.y);
      return true;
    case SDL_MOUSEWHEEL:
      scrollAt(event.wheel.mouseX, event.wheel.mouseY, -event.wheel.x * kWheelStep, -event.wheel.y * kWheelStep);
      return true;
    case SDL_TEXTINPUT:
      if (auto input = std::dynamic_pointer_cast<TextInput>(Responder::currentFirstResponder()))
        input->insertText(event.text.text);
      return true;
    case SDL_TEXTEDITING:
      if (auto input = std::dynamic_pointer_cast<TextInput>(Responder::currentFirstResponder())) {
        if (event.edit.text[0]) input->setMarkedText(event.edit.text);
        else input->unmarkText();
      }
      return true;
    case SDL_KEYDOWN:
      key(event.key.keysym.sym);
      return true;
    default:
      return true;
  }
}

void SDLHost::pointer(int type, double pixelX, double pixelY) {
  auto w = window();
  if (!w) return;
  const double scale = Screen::mainScreen()->scale();
  const Point p{pixelX / scale, pixelY / scale};
  if (type == SDL_MOUSEBUTTONDOWN) {
    if (pointerDown_) w->touchCancel();
    pointerDown_ = true;
    w->touchDown(p);
  } else if (type == SDL_MOUSEMOTION) {
    if (pointerDown_) w->touchMove(p);
  } else if (pointerDown_) {
    pointerDown_ = false;
    w->touchUp(p);
  }
}

void SDLHost::scrollAt(double pixelX, double pixelY, double dx, double dy) {
  auto w = window();
  if (!w) return;
  const double scale = Screen::mainScreen()->scale();
  auto view = w->hitTest({pixelX / scale, pixelY / scale});
  for (; view; view = view->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    const Size content = scroll->contentSize();
    const Size size = scroll->bounds().size;
    const EdgeInsets inset = scroll->contentInset();
    const double maxX = std::max(-inset.left, content.width - size.width + inset.right);
    const double maxY = std::max(-inset.top, content.height - size.height + inset.bottom);
    if ((dy != 0 && maxY <= -inset.top) && (dx == 0 || maxX <= -inset.left)) continue;  // nothing to scroll here
    Point offset = scroll->contentOffset();
    offset.x = std::clamp(offset.x + dx, -inset.left, maxX);
    offset.y = std::clamp(offset.y + dy, -inset.top, maxY);
    scroll->setContentOffset(offset);
    return;
  }
}

void SDLHost::key(int keyCode) {
  auto input = std::dynamic_pointer_cast<TextInput>(Responder::currentFirstResponder());
  if (!input) return;
  const Range selection = input->selectedRange();
  const size_t length = utf16Length(input->text());
  switch (keyCode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      input->insertText("\n");
      break;
    case SDLK_BACKSPACE:
      input->deleteBackward();
      break;
    case SDLK_LEFT:
      input->setSelectedRange({selection.length ? selection.location : selection.location ? selection.location - 1 : 0, 0});
      break;
    case SDLK_RIGHT:
      input->setSelectedRange({selection.length ? selection.end() : std::min(length, selection.location + 1), 0});
      break;
    case SDLK_UP:
    case SDLK_HOME:
      input->setSelectedRange({0, 0});
      break;
    case SDLK_DOWN:
    case SDLK_END:
      input->setSelectedRange({length, 0});
      break;
    default:
      break;
  }
}

bool SDLHost::presentIfChanged() {
  auto w = window();
  if (!w || !impl_->window) return false;
  AnimationEngine::shared()->updateToNow();
  w->layoutIfNeeded();
  auto frame = w->renderImage();
  if (presented_ && presented_->pixelWidth() == frame->pixelWidth() &&
      presented_->pixelHeight() == frame->pixelHeight()) {
    cairo_surface_t* a = presented_->surface();
    cairo_surface_t* b = frame->surface();
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int stride = cairo_image_surface_get_stride(a);
    if (stride == cairo_image_surface_get_stride(b) &&
        std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                    static_cast<size_t>(stride) * frame->pixelHeight()) == 0)
      return false;
  }
  SDL_Surface* target = SDL_GetWindowSurface(impl_->window);
  if (!target) return false;
  cairo_surface_t* source = frame->surface();
  cairo_surface_flush(source);
  // cairo's ARGB32 is SDL's ARGB8888 on this byte order; the picture is
  // opaque where the window draws, so premultiplication changes nothing.
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(source), frame->pixelWidth(), frame->pixelHeight(), 32,
      cairo_image_surface_get_stride(source), SDL_PIXELFORMAT_ARGB8888);
  if (!image) return false;
  SDL_SetSurfaceBlendMode(image, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(image, nullptr, target, nullptr);
  SDL_FreeSurface(image);
  SDL_UpdateWindowSurface(impl_->window);
  presented_ = frame;
  ++presentedCount_;
  return true;
}

}  // namespace kit
