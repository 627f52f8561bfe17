#pragma once
// Reading an answer's option code back ("L10_1", "P12_2", "F1_3_2"): the
// rules the questionnaire pages and the personal centre's answer cells
// share. Codes come from the server, so every reading answers nothing for a
// value that is not text or too short for it, and none reads past the end.
#include <cstddef>
#include <optional>

#include "kit/foundation/value.h"

namespace KSQuestionOptionCode {

// The integer between the first character and the first "_" (L10_1: 10);
// for a code without "_", the integer value of the text after the first
// character.
std::optional<long> questionNumber(const kit::Value& code);
// The integer value of the text after the first "_" (L10_1: 1, F1_3_2: 3);
// for a code without "_", the integer value of the whole code.
std::optional<long> optionNumber(const kit::Value& code);
// The integer value of the text from `position` on (the pages whose
// question code has two characters read the option from position 3).
std::optional<long> integerFrom(const kit::Value& code, size_t position);
// The one character at `position` read as a number.
std::optional<long> digitAt(const kit::Value& code, size_t position);

}  // namespace KSQuestionOptionCode
