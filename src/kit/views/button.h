/*
 * Declares a control whose look is resolved from sparse per-state maps and then copied into a
 * label and an image view. The maps are the source: the current getters compute from them and
 * state() on each call, and refresh() overwrites what the two subviews hold. Changing an inset
 * asks only for layout, as no per-state value depends on it.
 */
#pragma once
// A button: title, title colour, image and background image per state
// (normal, highlighted, selected, disabled), edge insets and target-action.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/graphics/image.h"
#include "kit/views/control.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"

namespace kit {

// ContactAdd: the system's circled plus, drawn in the tint colour.
enum class ButtonType { Custom, System, ContactAdd };

class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);

  ButtonType buttonType() const { return type_; }

  // Passing nullopt takes the entry for that state away and brings the fallback back.
  void setTitle(std::optional<std::string> title, unsigned state = ControlStateNormal);
  // The title drawn with a single underline.
  void setUnderlinedTitle(std::string title, unsigned state = ControlStateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(std::optional<Color> color, unsigned state = ControlStateNormal);
  std::optional<Color> titleColorForState(unsigned state) const;
  void setImage(ImagePtr image, unsigned state = ControlStateNormal);
  ImagePtr imageForState(unsigned state) const;
  void setBackgroundImage(ImagePtr image, unsigned state = ControlStateNormal);
  ImagePtr backgroundImageForState(unsigned state) const;

  // What the current state shows.
  std::string currentTitle() const;
  Color currentTitleColor() const;
  ImagePtr currentImage() const;
  ImagePtr currentBackgroundImage() const;

  // Font and line count may be set through this label. Text, colour and underline are rewritten by
  // each refresh(), so they have to go through the button.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

  // Content insets enlarge sizeThatFits() and bound the layout; title and image insets act only in
  // layoutSubviews().
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets e) {
    contentInsets_ = e;
    setNeedsLayout();
  }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets e) {
    titleInsets_ = e;
    setNeedsLayout();
  }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets e) {
    imageInsets_ = e;
    setNeedsLayout();
  }
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
  // A disabled button shows its images faded, so it does not look tappable.
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  // Refreshing at once matters because the image view's alpha is set only there; it also requests
  // the redraw that fades the background.
  void setAdjustsImageWhenDisabled(bool a) {
    adjustsImageWhenDisabled_ = a;
    refresh();
  }
  static constexpr double kDisabledImageAlpha = 0.5;

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(Canvas& canvas, const Rect& rect) override;

 protected:
  void stateDidChange() override;

 private:
  // Shared by the per-state maps so that they all follow one fallback order.
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
  void refresh();
  bool fadesImages() const;

  // Fixed at construction. It decides the default title colour, the minimum height and whether the
  // plus is drawn.
  ButtonType type_;
  // Keys are whole bit sets, so selected with highlighted is a key of its own. A missing key means
  // fall back.
  std::map<unsigned, std::string> titles_;
  // Gains entries only through setUnderlinedTitle(); setTitle() removes the one for its state.
  std::map<unsigned, bool> underlined_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, ImagePtr> images_;
  std::map<unsigned, ImagePtr> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
  // Turns true at the first refresh() and stays so.
  bool subviewsAdded_ = false;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace kit
