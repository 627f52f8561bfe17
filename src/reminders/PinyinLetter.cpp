/*
 * Maps one UTF-16 unit to the letter it sorts under, with ideographs looked up in a generated
 * table.
 */
#include "reminders/PinyinLetter.h"

// 0x9FA5 - 0x4E00 + 1 = 20902, one entry per ideograph.
extern const char kPinyinFirstLetters[20902];

char PinyinLetter::pinyinFirstLetterd(char16_t c, bool upper) {
  char letter = '#';
  if (c >= 0x4E00 && c <= 0x9FA5) letter = kPinyinFirstLetters[c - 0x4E00];
  else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letter = static_cast<char>(c);
  if (upper && letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter;
}
