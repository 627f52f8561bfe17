#pragma once
// The top-bar message: a coloured strip with one text that slides down
// under the navigation bar (or from the top of a view), stays a moment
// depending on the text's length, and slides away; a tap sends it away at
// once. A new message in the same place replaces the one shown there.
#include <memory>
#include <string>

#include "kit/views/label.h"
#include "kit/views/view.h"

namespace kit {

class TopBarMessage : public View {
 public:
  enum class Type { Message, Warning, Error, Success };
  static constexpr double kAnimationDuration = 0.3;

  // Shown in the view with its top edge at `top`, below `below` when given;
  // shorter, down to a little padding round its words, where it would cover
  // a text field in the view.
  static std::shared_ptr<TopBarMessage> showInView(const ViewPtr& view, double top, std::string title,
                                                   Type type = Type::Message, const ViewPtr& below = nullptr);
  // The message shown (or sliding) in the view, if any.
  static std::shared_ptr<TopBarMessage> currentMessageInView(const ViewPtr& view);

  TopBarMessage(std::string title, Type type, double width);

  const std::string& title() const { return title_; }
  Type type() const { return type_; }
  // Seconds the message stays after sliding in.
  double displayDuration() const;
  bool isDismissing() const { return dismissing_; }
  // Slides the message away (animated) and removes it.
  void dismiss(bool animated = true);

  void touchesEnded(const Touches& touches) override;
  // A control or field under the strip takes its touches: the strip only
  // covers it for a moment and must not cost the member a tap.
  std::shared_ptr<View> hitTest(Point p) override;

 private:
  void slideIn();
  void shortenTo(double height);
  std::string title_;
  Type type_;
  double top_ = 0;
  bool dismissing_ = false;
  std::shared_ptr<Label> label_;
};

}  // namespace kit
