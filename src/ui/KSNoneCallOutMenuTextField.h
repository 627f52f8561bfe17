#pragma once
// A text field for numbers typed by hand: it takes only digits, the point
// and the line break, and never shows the copy and paste menu. It becomes
// its own delegate when it moves into a view.
#include <memory>
#include <string_view>

#include "kit/views/text_field.h"

class KSNoneCallOutMenuTextField : public kit::TextField, public kit::TextFieldDelegate {
 public:
  static std::shared_ptr<KSNoneCallOutMenuTextField> initWithFrame(const kit::Rect& frame) {
    return std::make_shared<KSNoneCallOutMenuTextField>(frame);
  }
  explicit KSNoneCallOutMenuTextField(const kit::Rect& frame = {}) : TextField(frame) {}

  // Told when editing ends; held weakly.
  std::shared_ptr<kit::TextFieldDelegate> delegateResponder() const { return delegateResponder_.lock(); }
  void setDelegateResponder(std::weak_ptr<kit::TextFieldDelegate> d) { delegateResponder_ = std::move(d); }

  // Replaces any delegate set before with the field itself.
  void didMoveToSuperview() override;
  bool textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                              const std::string& replacement) override;
  void textFieldDidEndEditing(kit::TextField& field) override;
  // Every character one of "0123456789.\n"; the empty text (a deletion) too.
  static bool validateNumber(std::string_view text);

  bool canBecomeFirstResponder() const override { return true; }
  bool canPerformAction(kit::EditAction action, kit::Object* sender) const override;

 private:
  std::weak_ptr<kit::TextFieldDelegate> delegateResponder_;
};
