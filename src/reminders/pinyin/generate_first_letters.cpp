// Writes the first-letter table of the CJK unified ideographs U+4E00 to
// U+9FA5 as a C++ source: the first letter of ICU's "Han-Latin; Latin-ASCII"
// reading of each, lowercase. ICU gives no Latin reading to ten of them
// (units and Japanese characters); those get letters from their readings
// here.
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.cpp\n", argv[0]);
    return 2;
  }
  const std::map<UChar32, char> byHand = {
      {0x5159, 's'},  // 兙 shíkè
      {0x5161, 'b'},  // 兡 bǎikè
      {0x55E7, 'j'},  // 嗧 jiālún
      {0x685B, 'k'},  // 桛 kasei
      {0x70EA, 'z'},  // 烪
      {0x74E7, 's'},  // 瓧 shíwǎ
      {0x74F0, 'f'},  // 瓰 fēnwǎ
      {0x74F1, 'm'},  // 瓱 máowǎ
      {0x74FC, 'l'},  // 瓼 lǐwǎ
      {0x7505, 'l'},  // 甅 límǎ
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> toLatin(
      icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
  if (U_FAILURE(status) || !toLatin) {
    std::fprintf(stderr, "no Han-Latin transliterator: %s\n", u_errorName(status));
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(
      out,
      "// Generated from ICU's Han-Latin readings; do not edit.\nextern const char kPinyinFirstLetters[20902];\n"
      "const char kPinyinFirstLetters[20902] = {\n");
  int missing = 0;
  for (UChar32 c = 0x4E00; c <= 0x9FA5; ++c) {
    char letter = 0;
    if (auto hand = byHand.find(c); hand != byHand.end()) {
      letter = hand->second;
    } else {
      icu::UnicodeString text(c);
      toLatin->transliterate(text);
      UChar first = text.length() ? text.charAt(0) : 0;
      if (first >= 'A' && first <= 'Z') first = static_cast<UChar>(first - 'A' + 'a');
      if (first >= 'a' && first <= 'z' && first != 'i' && first != 'u' && first != 'v')
        letter = static_cast<char>(first);
    }
    if (!letter) {
      std::fprintf(stderr, "no letter for U+%04X\n", static_cast<unsigned>(c));
      ++missing;
      letter = '#';
    }
    std::fprintf(out, "'%c',%s", letter, (c - 0x4E00) % 24 == 23 ? "\n" : "");
  }
  std::fprintf(out, "\n};\n");
  std::fclose(out);
  return missing ? 1 : 0;
}
