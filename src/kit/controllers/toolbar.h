/*
 * Declares the toolbar, which keeps its items and the views made from them in separate lists,
 * since spaces take up room without having a view placed.
 */
#pragma once
// A toolbar: bar button items in a row, with fixed and flexible spaces.
#include <memory>
#include <optional>
#include <vector>

#include "kit/controllers/bar_button_item.h"

namespace kit {

class Toolbar : public View {
 public:
  struct Appearance {
    std::optional<Color> barTintColor;
    std::optional<Color> tintColor;
  };
  static Appearance& appearance();
  static constexpr double kHeight = 44;

  explicit Toolbar(const Rect& frame = {});

  const std::vector<BarButtonItemPtr>& items() const { return items_; }
  void setItems(std::vector<BarButtonItemPtr> items, bool animated = false);
  std::optional<Color> barTintColor() const { return barTint_; }
  // Without a value, drawRect falls back to a near-white fill whose alpha depends on translucent_.
  void setBarTintColor(std::optional<Color> c) {
    barTint_ = c;
    setNeedsDisplay();
  }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) {
    translucent_ = t;
    setNeedsDisplay();
  }

  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 private:
  std::vector<BarButtonItemPtr> items_;
  // The views added by the last setItems, kept so that the next call can remove exactly those.
  std::vector<ViewPtr> shown_;
  std::optional<Color> barTint_;
  bool translucent_ = true;
};

using ToolbarPtr = std::shared_ptr<Toolbar>;

}  // namespace kit
