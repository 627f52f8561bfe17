/*
 * Both builders hand the same inset and look to the text-field factory and differ only in the
 * factory function, so a change in formLook reaches plain and digits fields alike.
 */
#include "core/KSAccountInputField.h"

#include "kit/foundation/text.h"
#include "kit/graphics/image.h"
#include "ui/DigitsTextField.h"
#include "ui/UIView+ViewDraw.h"

namespace KSAccountInputField {

namespace {
constexpr double kTextCapDistance = 15;

// The returned block styles the field the factory passes to it. It captures the delegate weakly,
// so it does not keep the form alive.
UIViewViewDraw::TextFieldConfigBlock formLook(std::weak_ptr<kit::TextFieldDelegate> delegate) {
  return [delegate = std::move(delegate)](const std::shared_ptr<kit::TextField>& field) {
    field->setBackground(kit::Image::imageNamed("login_input_bk"));
    field->setDelegate(delegate);
    field->layer()->setBorderWidth(1);
    field->layer()->setBorderColor(kit::Color::white(2.0 / 3, 0.2));
  };
}

}  // namespace

std::shared_ptr<kit::TextField> textFieldWithFrame(const kit::Rect& frame, const std::string& placeHolder,
                                                   std::weak_ptr<kit::TextFieldDelegate> delegate) {
  return UIViewViewDraw::textFieldWithFrame(frame, kTextCapDistance, placeHolder, kit::TextAlignment::Left,
                                            formLook(std::move(delegate)));
}

std::shared_ptr<kit::TextField> digitsFieldWithFrame(const kit::Rect& frame, const std::string& placeHolder,
                                                     std::weak_ptr<kit::TextFieldDelegate> delegate) {
  return UIViewViewDraw::digitsTextFieldWithFrame(frame, kTextCapDistance, placeHolder, kit::TextAlignment::Left,
                                                  formLook(std::move(delegate)));
}

// The range counts UTF-16 units, not bytes. With "1234", location 1, length 2 and replacement "9"
// the result is "194"; the field itself stays unchanged.
std::string candidateText(const kit::TextField& field, kit::Range range, const std::string& replacement) {
  return kit::utf16Replacing(field.text(), range.location, range.length, replacement);
}

}  // namespace KSAccountInputField
