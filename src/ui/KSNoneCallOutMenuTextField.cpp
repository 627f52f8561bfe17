/*
 * Works as its own delegate: each proposed change is checked character by character before the
 * text takes it, and the end of editing is passed on to the separate responder, if one is still
 * alive.
 */
#include "ui/KSNoneCallOutMenuTextField.h"

#include "ui/KSInputField.h"

void KSNoneCallOutMenuTextField::didMoveToSuperview() {
  TextField::didMoveToSuperview();
  // The platform here is past version 8.0, where the field filters its own input.
  setDelegate(sharedAs<KSNoneCallOutMenuTextField>());
}

bool KSNoneCallOutMenuTextField::textFieldShouldChangeCharactersInRange(kit::TextField&, kit::Range,
                                                                        const std::string& replacement) {
  return validateNumber(replacement);
}

bool KSNoneCallOutMenuTextField::validateNumber(std::string_view text) {
  // Judges characters, not the number's form: "12.5" passes, "1a" is refused whole, and an empty
  // text skips the loop and passes.
  for (char c : text)
    if (std::string_view("0123456789.\n").find(c) == std::string_view::npos) return false;
  return true;
}

void KSNoneCallOutMenuTextField::textFieldDidEndEditing(kit::TextField&) {
  if (auto d = delegateResponder()) d->textFieldDidEndEditing(*this);
}

bool KSNoneCallOutMenuTextField::canPerformAction(kit::EditAction, kit::Object*) const {
  return KSInputField::refuseEditMenu();
}
