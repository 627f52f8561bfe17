#pragma once
// A text field for a phone number or a code sent by SMS: full-width digits
// typed are taken as their ASCII forms, as the number fields take them, and
// what is no digit is refused with a word shown at the top of the window,
// over the bars, never over the field.
#include <memory>
#include <optional>
#include <string>

#include "kit/views/text_field.h"

class DigitsTextField : public kit::TextField {
 public:
  static constexpr const char* kNotDigitsWords = "只能输入数字";

  explicit DigitsTextField(const kit::Rect& frame = {}) : TextField(frame) {}

  void insertText(const std::string& text) override;
  // The typed text with full-width digits as ASCII, or nothing when it
  // holds anything but digits.
  static std::optional<std::string> digitsOf(const std::string& typed);
};
