#pragma once
// The first letter of a character's pinyin reading, for sorting names by
// their initial.
#include <cstdint>

class PinyinLetter {
 public:
  // A CJK unified ideograph (U+4E00 to U+9FA5) gives the lowercase first
  // letter of its reading; an ASCII letter itself in its own case; anything
  // else '#'. With `upper`, lowercase letters become capitals.
  static char pinyinFirstLetterd(char16_t c, bool upper);
};
