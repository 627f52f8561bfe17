#pragma once
// An on/off switch: a tap flips it and sends value-changed.
#include "kit/views/control.h"

namespace kit {

class Switch : public Control {
 public:
  // What every new switch starts with.
  struct Appearance {
    std::optional<Color> onTintColor;
  };
  static Appearance& appearance();

  explicit Switch(const Rect& frame = {});
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c) {
    onTint_ = c;
    setNeedsDisplay();
  }

  Size sizeThatFits(Size) const override { return {51, 31}; }
  void touchesEnded(const Touches& touches) override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

}  // namespace kit
