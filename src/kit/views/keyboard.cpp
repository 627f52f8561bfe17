/*
 * Slides one host view, holding the current input's accessory and key views, up and down the
 * screen and posts the matching notifications. Gaining focus leads straight to show, while losing
 * it only queues hideIfUnused on the main queue, so another input can step in first. generation_
 * ties these together: show and an accepted resign each raise it, and a queued hide or an
 * animation completion gives up once its number is out of date. Visibility and frame change before
 * the Will notifications go out, so observers read the new state.
 */
#include "kit/views/keyboard.h"

#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/overlay.h"
#include "kit/views/text_input.h"
#include "kit/views/window.h"

namespace kit {

Value valueWithRect(const Rect& r) {
  Value v = Value::object();
  v["x"] = r.x();
  v["y"] = r.y();
  v["width"] = r.width();
  v["height"] = r.height();
  return v;
}

// Each side is read on its own, and a missing or non-numeric one becomes 0: {"x": 5, "width":
// "wide"} gives x 5 and zeros elsewhere.
Rect rectFromValue(const Value& v) {
  if (!v.is_object()) return {};
  auto num = [&](const char* key) {
    auto it = v.find(key);
    return it != v.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  return {num("x"), num("y"), num("width"), num("height")};
}

std::shared_ptr<Keyboard> Keyboard::shared() { return SharedInstance<Keyboard>::get(); }

Keyboard::Keyboard() : host_(std::make_shared<View>()), mode_(std::make_shared<TextInputMode>("en-US")) {
  host_->setBackgroundColor(Color::rgba(0.82, 0.84, 0.86));
}

Keyboard::~Keyboard() { host_->removeFromSuperview(); }

void Keyboard::setInputModeLanguage(const std::string& primaryLanguage) {
  mode_ = std::make_shared<TextInputMode>(primaryLanguage);
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  Value info = Value::object();
  info[KeyboardFrameBeginUserInfoKey] = valueWithRect(begin);
  info[KeyboardFrameEndUserInfoKey] = valueWithRect(end);
  info[KeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
  info[KeyboardAnimationCurveUserInfoKey] = static_cast<int>(kAnimationCurve);
  NotificationCenter::defaultCenter()->postNotificationName(name, nullptr, std::move(info));
}

void Keyboard::inputDidBecomeFirstResponder(TextInput& input) { show(input); }

// Only the input being served can relayout the keyboard; show reads another input's views afresh
// when that one gains focus.
void Keyboard::reloadInputViews(TextInput& input) {
  if (input_ == &input && !inputOwner_.expired()) show(input);
}

// A late resign is ignored: if B took over before A resigns, input_ is already B and must stay.
void Keyboard::inputDidResignFirstResponder(TextInput& input) {
  if (input_ != &input) return;
  input_ = nullptr;
  inputOwner_.reset();
  // Another input taking over in this turn keeps the keyboard up.
  unsigned g = ++generation_;
  std::weak_ptr<Keyboard> weak = std::static_pointer_cast<Keyboard>(shared_from_this());
  dispatchMain([weak, g] {
    if (auto self = weak.lock()) self->hideIfUnused(g);
  });
}

void Keyboard::show(TextInput& input) {
  ++generation_;
  View& ownerView = input.inputOwnerView();
  // The raw pointer identifies the input, and the weak reference to its view tells whether it
  // still lives without prolonging its life.
  input_ = &input;
  inputOwner_ = std::static_pointer_cast<View>(ownerView.shared_from_this());

  Rect screen = Screen::mainScreen()->bounds();
  double width = screen.width();
  auto accessory = input.inputAccessoryView();
  auto keys = input.inputView();
  double accH = accessory ? accessory->frame().height() : 0;
  // With no input view and a 44 high accessory, the keys take 216 and the total is 260, so on an
  // 800 high screen the end frame starts at y 540. With a hardware keyboard the keys take 0 and it
  // starts at 756.
  double keysH = keys && keys->frame().height() > 0 ? keys->frame().height() : keysHeight();
  // Loops over a copy, since removing a subview changes the host's own list.
  for (auto& sub : std::vector<ViewPtr>(host_->subviews()))
    if (sub != accessory && sub != keys) sub->removeFromSuperview();
  if (accessory) {
    accessory->setFrame({0, 0, width, accH});
    host_->addSubview(accessory);
  }
  if (keys) {
    keys->setFrame({0, accH, width, keysH});
    host_->addSubview(keys);
  }
  Rect end{0, screen.height() - accH - keysH, width, accH + keysH};
  if (auto window = ownerView.window()) {
    if (host_->superview().get() != window.get()) host_->removeFromSuperview();
    // Escape and Return reach the field's picker first (its toolbar's
    // 取消 and 完成); failing that they close it, and nothing beneath hears them.
    auto close = [owner = inputOwner_] {
      if (auto view = owner.lock()) view->resignFirstResponder();
    };
    showOverWindow(*window, host_, {close, close});
  }
  bool wasVisible = visible_;
  // A visible keyboard moves from its present frame; a hidden one starts just below the screen at
  // its full new height.
  Rect begin = wasVisible ? frame_ : Rect{0, screen.height(), width, end.height()};
  visible_ = true;
  if (wasVisible && begin == end) return;
  frame_ = end;
  post(KeyboardWillChangeFrameNotification, begin, end);
  post(KeyboardWillShowNotification, begin, end);
  // The start frame is set without animation, so that only the move from begin to end is animated.
  View::performWithoutAnimation([&] { host_->setFrame(begin); });
  unsigned g = generation_;
  std::weak_ptr<Keyboard> weak = std::static_pointer_cast<Keyboard>(shared_from_this());
  AnimationOptions options;
  options.curve = kAnimationCurve;
  View::animateWithDuration(
      kAnimationDuration, 0, options, [&] { host_->setFrame(end); },
      [weak, g, begin, end](bool) {
        auto self = weak.lock();
        if (!self || self->generation_ != g) return;
        self->post(KeyboardDidChangeFrameNotification, begin, end);
        self->post(KeyboardDidShowNotification, begin, end);
      });
}

// The number is stale if a show or a newer resign came after the one that queued this call.
void Keyboard::hideIfUnused(unsigned g) {
  if (g != generation_ || !visible_ || input_) return;
  Rect screen = Screen::mainScreen()->bounds();
  Rect begin = frame_;
  Rect end{0, screen.height(), begin.width(), begin.height()};
  visible_ = false;
  frame_ = end;
  post(KeyboardWillChangeFrameNotification, begin, end);
  post(KeyboardWillHideNotification, begin, end);
  std::weak_ptr<Keyboard> weak = std::static_pointer_cast<Keyboard>(shared_from_this());
  AnimationOptions options;
  options.curve = kAnimationCurve;
  View::animateWithDuration(
      kAnimationDuration, 0, options, [&] { host_->setFrame(end); },
      [weak, g, begin, end](bool) {
        auto self = weak.lock();
        if (!self || self->generation_ != g) return;
        // The views come off only after the slide down, so they stay on screen while it runs; a
        // show in the meantime raises generation_ and keeps them attached.
        for (auto& sub : std::vector<ViewPtr>(self->host_->subviews())) sub->removeFromSuperview();
        self->host_->removeFromSuperview();
        self->post(KeyboardDidChangeFrameNotification, begin, end);
        self->post(KeyboardDidHideNotification, begin, end);
      });
}

}  // namespace kit
