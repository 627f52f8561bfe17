#pragma once
// The input field of the registration, recovery and reset forms: the
// text-field factory's field with a 15-point inset on the left, the input
// background image and a faint grey border, the form as its delegate.
#include <memory>
#include <string>

#include "kit/views/text_field.h"

namespace KSAccountInputField {

std::shared_ptr<kit::TextField> textFieldWithFrame(const kit::Rect& frame, const std::string& placeHolder,
                                                   std::weak_ptr<kit::TextFieldDelegate> delegate);

// The same field for a phone number or an SMS code (DigitsTextField).
std::shared_ptr<kit::TextField> digitsFieldWithFrame(const kit::Rect& frame, const std::string& placeHolder,
                                                     std::weak_ptr<kit::TextFieldDelegate> delegate);

// The candidate text of a proposed change: the range replaced.
std::string candidateText(const kit::TextField& field, kit::Range range, const std::string& replacement);

}  // namespace KSAccountInputField
