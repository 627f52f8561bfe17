#include "kit/app/sdl_host.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/app/application.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/toolbar.h"
#include "kit/foundation/clock.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/animation.h"
#include "kit/views/control.h"
#include "kit/views/keyboard.h"
#include "kit/views/overlay.h"
#include "kit/views/picker_view.h"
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

// The text inputs a member could type into now: shown, enabled, taking the
// focus, and on screen; in reading order (top to bottom, left to right).
void collectInputs(View& view, const Rect& screen, std::vector<std::pair<Point, TextInput*>>& out) {
  if (view.isHidden() || view.alpha() <= 0.01 || !view.isUserInteractionEnabled()) return;
  if (auto* control = dynamic_cast<Control*>(&view); control && !control->isEnabled()) return;
  if (auto* input = dynamic_cast<TextInput*>(&view); input && view.canBecomeFirstResponder()) {
    const Rect r = view.convertRectToView(view.bounds(), nullptr);
    if (r.intersects(screen)) out.emplace_back(Point{r.minX(), r.minY()}, input);
  }
  for (const auto& sub : view.subviews()) collectInputs(*sub, screen, out);
}

// Tab and Shift-Tab: the next (or previous) input within `root` takes the
// focus, round the end; with none focused, the first (or last).
void focusNextInput(Window& window, View& root, TextInput* current, bool forward) {
  std::vector<std::pair<Point, TextInput*>> inputs;
  collectInputs(root, window.bounds(), inputs);
  if (inputs.empty()) return;
  std::stable_sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) {
    if (std::abs(a.first.y - b.first.y) > 1) return a.first.y < b.first.y;
    return a.first.x < b.first.x;
  });
  const long n = static_cast<long>(inputs.size());
  long at = -1;
  for (long i = 0; i < n; ++i)
    if (inputs[i].second == current) at = i;
  const long next = at < 0 ? (forward ? 0 : n - 1) : ((at + (forward ? 1 : -1)) % n + n) % n;
  if (next != at) inputs[next].second->inputOwnerView().becomeFirstResponder();
}

// The front alert; while one is shown, keys reach only its own fields and
// never the screen behind it.
std::shared_ptr<AlertPanel> frontAlert() {
  auto panels = AlertPanel::visiblePanels();
  return panels.empty() ? nullptr : panels.back();
}

std::shared_ptr<TextInput> keyTarget(const AlertPanel* alert) {
  auto input = std::dynamic_pointer_cast<TextInput>(Responder::currentFirstResponder());
  if (input && alert && !input->inputOwnerView().isDescendantOfView(alert)) return nullptr;
  return input;
}

// What stands in front answers Escape and Return, in the order the member
// sees it: an alert, then a view laid over what a tap would reach (a guide,
// a drop-down menu, a presented screen; kit/views/overlay.h), then a
// focused field's picker, then the screens (a sheet, an open drawer, the
// navigation stacks; escapeScreens). A field inside the front overlay (a
// form presented) is in front with it: its picker and its return key come
// first.

// A field whose keyboard is a picker: Escape is the picker's cancel ("取消")
// and Return its done ("完成"), as the toolbar above it has them; without
// such an item the picker just closes. False for a field without a picker
// or one no longer on screen.
bool answerPicker(TextInput& input, bool escape) {
  if (!input.inputView() || !input.inputOwnerView().window()) return false;
  const std::string wanted = titleForSystemItem(escape ? BarButtonSystemItem::Cancel : BarButtonSystemItem::Done);
  if (auto bar = std::dynamic_pointer_cast<Toolbar>(input.inputAccessoryView()))
    for (const auto& item : bar->items())
      if (item->isEnabled() && !item->customView() && item->title() == wanted) {
        item->performAction();
        return true;
      }
  input.inputOwnerView().resignFirstResponder();
  return true;
}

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

double SDLHost::fittingScale(Size points, Size room, double largest) {
  if (points.width <= 0 || points.height <= 0) return largest;
  return std::max(0.0, std::min({largest, room.width / points.width, room.height / points.height}));
}

void SDLHost::keepOffDesktopBuses() {
  // libdbus reads the variables as SDL first asks for a bus; a bus that
  // cannot be reached makes SDL give up D-Bus for good.
  std::optional<std::string> was[2];
  const char* variables[2] = {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"};
  for (int i = 0; i < 2; ++i) {
    if (const char* address = std::getenv(variables[i])) was[i] = address;
    ::setenv(variables[i], "unix:path=/nonexistent/kestova-bus-kept-from-sdl", 1);
  }
  SDL_Init(0);
  for (int i = 0; i < 2; ++i) {
    if (was[i]) ::setenv(variables[i], was[i]->c_str(), 1);
    else ::unsetenv(variables[i]);
  }
}

bool SDLHost::open(std::string* error) {
  if (impl_->window) return true;
  // The window's pixels come from our own drawing: SDL's software
  // framebuffer shows them. Without this SDL probes the system's OpenGL with a
  // hidden window and context to choose, loading a GL driver only to unload
  // it at the end (a software driver then leaves its memory behind, which
  // LeakSanitizer cannot trace to it). The environment may still say otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  impl_->videoStarted = true;
  Uint32 flags = SDL_WINDOW_RESIZABLE | (options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  auto screen = Screen::mainScreen();
  impl_->window =
      SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       static_cast<int>(screen->bounds().width()), static_cast<int>(screen->bounds().height()), flags);
  if (!impl_->window) {
    if (error) *error = SDL_GetError();
    return false;
  }
  fitToDisplay();
  // The sizing just done is taken into account already.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_WINDOWEVENT);
  // The physical keyboard types; the platform still tells screens of the
  // keyboard as it does for a hardware one.
  Keyboard::shared()->setHardwareKeyboardAttached(true);
  SDL_StartTextInput();
  (void)wakeEventType();
  RunLoop::main().setWakeHandler([] {
    SDL_Event wake{};
    wake.type = wakeEventType();
    SDL_PushEvent(&wake);
  });
  return true;
}

void SDLHost::setTitle(const std::string& title) {
  KS_ASSERT_MAIN_QUEUE();
  options_.title = title;
  if (impl_->window) SDL_SetWindowTitle(impl_->window, title.c_str());
}

void SDLHost::fitToDisplay() {
  SDL_Rect area{0, 0, 0, 0};
  if (options_.usableArea) {
    const Rect& r = *options_.usableArea;
    area = {static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
            static_cast<int>(r.height())};
  } else {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(impl_->window));
    if (SDL_GetDisplayUsableBounds(display, &area) != 0) SDL_GetDisplayBounds(display, &area);
  }
  // The window manager's frame (title bar, borders) takes room too; it is
  // known once the window is on screen.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(impl_->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  framed_ = top + left + bottom + right > 0;
  auto screen = Screen::mainScreen();
  const Size points = screen->bounds().size;
  const Size room{double(area.w - left - right), double(area.h - top - bottom)};
  double scale = fittingScale(points, room, screen->scale());
  if (scale <= 0) scale = screen->scale();  // no usable area reported: as before
  const int width = static_cast<int>(std::ceil(points.width * scale - 1e-9));
  const int height = static_cast<int>(std::ceil(points.height * scale - 1e-9));
  displayScale_ = scale;
  origin_ = {};
  SDL_SetWindowMinimumSize(impl_->window, static_cast<int>(points.width / 2), static_cast<int>(points.height / 2));
  SDL_SetWindowSize(impl_->window, width, height);
  SDL_SetWindowPosition(impl_->window, area.x + left + std::max(0, (int(room.width) - width) / 2),
                        area.y + top + std::max(0, (int(room.height) - height) / 2));
  presented_.reset();
}

void SDLHost::resized(int width, int height) {
  const Size points = Screen::mainScreen()->bounds().size;
  const double scale = fittingScale(points, {double(width), double(height)}, 1e9);
  if (scale <= 0) return;
  displayScale_ = scale;
  // The aspect stays the screen's: the window takes the picture's size; until
  // it has, the picture sits centred in it.
  const int w = static_cast<int>(std::ceil(points.width * scale - 1e-9));
  const int h = static_cast<int>(std::ceil(points.height * scale - 1e-9));
  origin_ = {double((width - w) / 2), double((height - h) / 2)};
  if (w != width || h != height) SDL_SetWindowSize(impl_->window, w, h);
  presented_.reset();
}

Point SDLHost::toPoints(double pixelX, double pixelY) const {
  return {(pixelX - origin_.x) / displayScale_, (pixelY - origin_.y) / displayScale_};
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
  const int got =
      wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(wait * 1000)));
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
      // Once the window manager has framed the window, it is fitted again with its frame.
      if (!framed_ && !options_.usableArea) {
        int top = 0;
        if (SDL_GetWindowBordersSize(impl_->window, &top, nullptr, nullptr, nullptr) == 0 && top > 0) {
          fitToDisplay();
          return true;
        }
      }
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized(event.window.data1, event.window.data2);
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) presented_.reset();  // draw again
      return true;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) pointer(SDL_MOUSEBUTTONDOWN, event.button.x, event.button.y);
      return true;
    case SDL_MOUSEMOTION:
      pointerAt_ = toPoints(event.motion.x, event.motion.y);
      if (event.motion.state & SDL_BUTTON_LMASK) pointer(SDL_MOUSEMOTION, event.motion.x, event.motion.y);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) pointer(SDL_MOUSEBUTTONUP, event.button.x, event.button.y);
      return true;
    case SDL_MOUSEWHEEL: {
      // Positive x is to the right (content moves left), positive y away from
      // the member (content moves down).
      const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      scrollAt(event.wheel.mouseX, event.wheel.mouseY, flip * event.wheel.x * kWheelStep,
               -flip * event.wheel.y * kWheelStep);
      return true;
    }
    case SDL_TEXTINPUT:
      if (auto input = keyTarget(frontAlert().get())) input->insertText(event.text.text);
      return true;
    case SDL_TEXTEDITING:
      if (auto input = keyTarget(frontAlert().get())) {
        if (event.edit.text[0]) input->setMarkedText(event.edit.text);
        else input->unmarkText();
      }
      return true;
    case SDL_KEYDOWN: key(event.key.keysym.sym, event.key.keysym.mod); return true;
    default: return true;
  }
}

void SDLHost::pointer(int type, double pixelX, double pixelY) {
  auto w = window();
  if (!w) return;
  const Point p = toPoints(pixelX, pixelY);
  pointerAt_ = p;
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
  scrollAtPoint(*w, toPoints(pixelX, pixelY), dx, dy);
}

Point SDLHost::pointerAt(const Window& window) const { return pointerAt_.value_or(window.bounds().center()); }

void SDLHost::scrollAtPoint(Window& w, Point at, double dx, double dy, bool pages) {
  pointerAt_ = at;
  auto view = w.hitTest(at);
  // Scrolling up (reaching the top is part of it) brings back a bar a swipe
  // hid: the wheel and the keys have no downward swipe to do it.
  if (dy < 0)
    for (auto r = std::static_pointer_cast<Responder>(view); r; r = r->nextResponder())
      if (auto nav = std::dynamic_pointer_cast<NavigationController>(r)) nav->contentScrolledUp();
  for (; view; view = view->superview()) {
    // A picker's wheel turns a row a notch, as a drag of a row's height would.
    if (auto picker = std::dynamic_pointer_cast<PickerView>(view)) {
      if (std::abs(dy) > 1e-9 &&
          picker->turnWheelAt(picker->convertPointFromWindow(at), dy > 0 ? std::max(1L, std::lround(dy / kWheelStep))
                                                                         : std::min(-1L, std::lround(dy / kWheelStep))))
        return;
      continue;
    }
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    // The wheel's move in the scroll view's own coordinates, so a turned
    // scroll view moves along its own axis under a sideways wheel.
    const Point from = scroll->convertPointFromWindow(at);
    const Point to = scroll->convertPointFromWindow({at.x + dx, at.y + dy});
    double ownX = to.x - from.x, ownY = to.y - from.y;
    const Point lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
    // A view that scrolls only sideways (the history chart) takes a step
    // along its own height as one along its width, as a list takes it
    // downward: the plain wheel and the keys move it too.
    if (hi.y <= lo.y && hi.x > lo.x && std::abs(ownX) <= 1e-9) std::swap(ownX, ownY);
    // A page is what the view shows along that axis, less one wheel step.
    auto page = [](double step, double extent) {
      return step > 1e-9    ? std::max(kWheelStep, extent - kWheelStep)
             : step < -1e-9 ? -std::max(kWheelStep, extent - kWheelStep)
                            : 0.0;
    };
    if (pages) ownX = page(ownX, scroll->bounds().width()), ownY = page(ownY, scroll->bounds().height());
    const bool movesX = std::abs(ownX) > 1e-9 && hi.x > lo.x;
    const bool movesY = std::abs(ownY) > 1e-9 && hi.y > lo.y;
    if (!movesX && !movesY) continue;  // nothing to scroll here
    Point offset = scroll->contentOffset();
    if (movesX) offset.x = std::clamp(offset.x + ownX, lo.x, hi.x);
    if (movesY) offset.y = std::clamp(offset.y + ownY, lo.y, hi.y);
    scroll->setContentOffset(offset);
    return;
  }
}

void SDLHost::key(int keyCode, unsigned modifiers) {
  auto w = window();
  if (!w) return;
  auto alert = frontAlert();
  auto input = keyTarget(alert.get());
  if (keyCode == SDLK_TAB) {
    focusNextInput(*w, alert ? static_cast<View&>(*alert) : *w, input.get(), !(modifiers & KMOD_SHIFT));
    return;
  }
  const bool escape = keyCode == SDLK_ESCAPE, enter = keyCode == SDLK_RETURN || keyCode == SDLK_KP_ENTER;
  if (escape && alert) return alert->pressCancel();
  // A field of the alert keeps its return key.
  if (enter && alert && !input) return alert->pressOnlyButton();
  // Nothing behind a laid-over view hears either key.
  auto front = alert ? nullptr : frontOverlay(*w);
  // The focused field's own keyboard (its picker and the bar above it) in
  // front is the field's: its picker answers, then the screens.
  const auto isIn = [&front](const std::shared_ptr<View>& v) { return v && v->isDescendantOfView(front.get()); };
  if (input && front && (isIn(input->inputView()) || isIn(input->inputAccessoryView()))) front = nullptr;
  const bool inputInFront = input && front && input->inputOwnerView().isDescendantOfView(front.get());
  if ((escape || enter) && front && !inputInFront) {
    answerFrontOverlay(*w, escape);
    return;
  }
  if ((escape || enter) && input && answerPicker(*input, escape)) return;
  if (escape && front) {
    answerFrontOverlay(*w, true);
    return;
  }
  if (escape) {
    escapeScreens(rootViewController(*w));
    return;
  }
  // The screen behind an alert hears no key.
  if (alert && !input) return;
  if (!input) {
    // Without a field to edit, the keys scroll what is under the pointer.
    const double far = 1e7;
    const Point at = pointerAt(*w);
    switch (keyCode) {
      case SDLK_UP: scrollAtPoint(*w, at, 0, -kWheelStep); break;
      case SDLK_DOWN: scrollAtPoint(*w, at, 0, kWheelStep); break;
      case SDLK_LEFT: scrollAtPoint(*w, at, -kWheelStep, 0); break;
      case SDLK_RIGHT: scrollAtPoint(*w, at, kWheelStep, 0); break;
      case SDLK_PAGEUP: scrollAtPoint(*w, at, 0, -1, true); break;
      case SDLK_PAGEDOWN:
      case SDLK_SPACE: scrollAtPoint(*w, at, 0, 1, true); break;
      case SDLK_HOME: scrollAtPoint(*w, at, 0, -far); break;
      case SDLK_END: scrollAtPoint(*w, at, 0, far); break;
      default: break;
    }
    return;
  }
  const Range selection = input->selectedRange();
  const size_t length = utf16Length(input->text());
  switch (keyCode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: input->insertText("\n"); break;
    case SDLK_BACKSPACE: input->deleteBackward(); break;
    case SDLK_LEFT:
      input->setSelectedRange({selection.length     ? selection.location
                               : selection.location ? selection.location - 1
                                                    : 0,
                               0});
      break;
    case SDLK_RIGHT:
      input->setSelectedRange({selection.length ? selection.end() : std::min(length, selection.location + 1), 0});
      break;
    case SDLK_UP:
    case SDLK_HOME: input->setSelectedRange({0, 0}); break;
    case SDLK_DOWN:
    case SDLK_END: input->setSelectedRange({length, 0}); break;
    // Ctrl+A selects the whole text, so what is typed next replaces it.
    case SDLK_a:
      if (modifiers & KMOD_CTRL) input->setSelectedRange({0, length});
      break;
    default: break;
  }
}

bool SDLHost::presentIfChanged() {
  auto w = window();
  if (!w || !impl_->window) return false;
  AnimationEngine::shared()->updateToNow();
  w->layoutIfNeeded();
  auto frame = w->renderImage(displayScale_);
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
  if (target->w != frame->pixelWidth() || target->h != frame->pixelHeight())
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  SDL_Rect at{static_cast<int>(origin_.x), static_cast<int>(origin_.y), frame->pixelWidth(), frame->pixelHeight()};
  SDL_BlitSurface(image, nullptr, target, &at);
  SDL_FreeSurface(image);
  SDL_UpdateWindowSurface(impl_->window);
  presented_ = frame;
  ++presentedCount_;
  return true;
}

}  // namespace kit
