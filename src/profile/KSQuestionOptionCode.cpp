/*
 * Splits option codes at the first underscore or at a fixed position and converts the piece to a
 * number. The four readers share textOf as their type check and answer nullopt before touching
 * text that is too short.
 */
#include "profile/KSQuestionOptionCode.h"

#include <string>

namespace KSQuestionOptionCode {

namespace {
// Points into the caller's value without copying, so the result must not outlive it.
const std::string* textOf(const kit::Value& code) {
  return code.is_string() ? &code.get_ref<const std::string&>() : nullptr;
}
}  // namespace

std::optional<long> questionNumber(const kit::Value& code) {
  auto text = textOf(code);
  if (!text || text->size() < 2) return std::nullopt;
  size_t underscore = text->find('_');
  // With the underscore first, the length underscore - 1 below would wrap around to a huge number.
  if (underscore == 0) return std::nullopt;
  std::string_view digits(*text);
  // For "L10_1" the underscore is at 3, so two characters from position 1 give "10".
  digits = underscore == std::string::npos ? digits.substr(1) : digits.substr(1, underscore - 1);
  return static_cast<long>(kit::integerOfText(digits));
}

std::optional<long> optionNumber(const kit::Value& code) {
  auto text = textOf(code);
  if (!text || text->empty()) return std::nullopt;
  size_t underscore = text->find('_');
  if (underscore == std::string::npos) return static_cast<long>(kit::integerOfText(*text));
  return static_cast<long>(kit::integerOfText(std::string_view(*text).substr(underscore + 1)));
}

std::optional<long> integerFrom(const kit::Value& code, size_t position) {
  auto text = textOf(code);
  if (!text || position >= text->size()) return std::nullopt;
  return static_cast<long>(kit::integerOfText(std::string_view(*text).substr(position)));
}

std::optional<long> digitAt(const kit::Value& code, size_t position) {
  auto text = textOf(code);
  if (!text || position >= text->size()) return std::nullopt;
  char c = (*text)[position];
  // A character that is not a digit reads as 0; nullopt is kept for a missing position.
  return c >= '0' && c <= '9' ? std::optional<long>(c - '0') : std::optional<long>(0);
}

}  // namespace KSQuestionOptionCode
