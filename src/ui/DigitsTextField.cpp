/*
 * Filters each insertion before the base text field gets it: a newline passes unchanged, text that
 * converts wholly to ASCII digits goes in converted, and anything else inserts nothing.
 */
#include "ui/DigitsTextField.h"

#include <algorithm>

#include "kit/components/top_bar_message.h"
#include "kit/views/window.h"
#include "ui/NumericalInputTextField.h"

void DigitsTextField::insertText(const std::string& typed) {
  if (typed == "\n") return TextField::insertText(typed);
  if (auto digits = digitsOf(typed)) return TextField::insertText(*digits);
  kit::TopBarMessage::showInView(window(), 0, kNotDigitsWords);
}

std::optional<std::string> DigitsTextField::digitsOf(const std::string& typed) {
  std::string ascii = NumericalInputTextField::asciiNumberText(typed);
  // An empty conversion passes too, as all_of holds for no characters.
  if (!std::all_of(ascii.begin(), ascii.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return ascii;
}
