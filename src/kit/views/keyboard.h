#pragma once
// The software keyboard: while a text input is first responder it slides up
// from the bottom of the screen (the input's own input view in place of the
// keys, with its accessory view on top) and posts the keyboard
// notifications with begin and end frames, duration and curve. It goes down
// when no input is first responder any more; an input taking over from
// another keeps it up.
#include <memory>
#include <string>

#include "kit/foundation/notification_center.h"
#include "kit/foundation/value.h"
#include "kit/graphics/geometry.h"
#include "kit/views/animation.h"
#include "kit/views/view.h"

namespace kit {

class TextInput;
class TextInputMode;

inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* KeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* KeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

// userInfo keys: frames in screen coordinates (rectFromValue reads them),
// the duration in seconds and the curve as its AnimationCurve number.
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// A rectangle in a value ({"x", "y", "width", "height"}) and back; a value
// of another shape reads as the zero rectangle.
Value valueWithRect(const Rect& r);
Rect rectFromValue(const Value& v);

class Keyboard : public Object {
 public:
  static std::shared_ptr<Keyboard> shared();
  Keyboard();
  ~Keyboard() override;

  static constexpr double kAnimationDuration = 0.25;
  static constexpr AnimationCurve kAnimationCurve = AnimationCurve::EaseInOut;
  // Height of the keys when an input has no input view of its own.
  static constexpr double kKeysHeight = 216;
  // With a physical keyboard (the desktop) no keys show: only an input's own
  // input and accessory views come up, and the notifications carry their
  // frame, as the platform sends them for a hardware keyboard.
  bool isHardwareKeyboardAttached() const { return hardwareKeyboard_; }
  void setHardwareKeyboardAttached(bool attached) { hardwareKeyboard_ = attached; }
  // What the keys take when an input has no input view of its own.
  double keysHeight() const { return hardwareKeyboard_ ? 0 : kKeysHeight; }

  bool isVisible() const { return visible_; }
  // Where the keyboard is (or is going), in screen coordinates.
  Rect frame() const { return frame_; }
  // The view on screen holding the accessory view and the input view.
  const std::shared_ptr<View>& hostView() const { return host_; }
  // The input the keyboard serves now.
  TextInput* currentInput() const { return inputOwner_.expired() ? nullptr : input_; }

  // The input mode's primary language ("en-US" unless a test switches to,
  // say, "zh-Hans" to compose Chinese).
  std::shared_ptr<TextInputMode> currentInputMode() const { return mode_; }
  void setInputModeLanguage(const std::string& primaryLanguage);

  // Called by inputs as they become and stop being first responder.
  void inputDidBecomeFirstResponder(TextInput& input);
  void inputDidResignFirstResponder(TextInput& input);
  void reloadInputViews(TextInput& input);

 private:
  void show(TextInput& input);
  void hideIfUnused(unsigned generation);
  void post(const char* name, const Rect& begin, const Rect& end);

  bool visible_ = false;
  Rect frame_;
  TextInput* input_ = nullptr;
  std::weak_ptr<View> inputOwner_;
  std::shared_ptr<View> host_;
  std::shared_ptr<TextInputMode> mode_;
  unsigned generation_ = 0;
  bool hardwareKeyboard_ = false;
};

}  // namespace kit
