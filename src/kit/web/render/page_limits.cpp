#include "kit/web/render/page_limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace kit::pagelimits {

namespace {

constexpr double kHuge = std::numeric_limits<double>::infinity();

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The index just past a quoted string starting at `i` (or the end).
size_t skipString(std::string_view s, size_t i) {
  char quote = s[i];
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == quote) return i + 1;
  }
  return s.size();
}

// The index just past a comment starting at `i` ("/*"), or the end.
size_t skipComment(std::string_view s, size_t i) {
  size_t end = s.find("*/", i + 2);
  return end == std::string_view::npos ? s.size() : end + 2;
}

// Past a string or a comment starting at `i`, or `i` when none starts there.
size_t skipOpaque(std::string_view s, size_t i) {
  if (s[i] == '"' || s[i] == '\'') return skipString(s, i);
  if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') return skipComment(s, i);
  return i;
}

// The index of the first `stop` character at nesting level zero (outside
// strings, comments, brackets and parentheses), or the end.
size_t findTopLevel(std::string_view s, size_t i, std::string_view stops) {
  int depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (size_t next = skipOpaque(s, i); next != i) {
      i = next;
      continue;
    }
    if (depth == 0 && stops.find(c) != std::string_view::npos) return i;
    if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    ++i;
  }
  return s.size();
}

// The index just past the block whose '{' is at `open`, or the end.
size_t blockEnd(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size();) {
    char c = s[i];
    if (size_t next = skipOpaque(s, i); next != i) {
      i = next;
      continue;
    }
    if (c == '{') ++depth;
    else if (c == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return s.size();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t findIgnoringCase(std::string_view s, std::string_view what, size_t from) {
  for (size_t at = s.find('<', from); at != std::string_view::npos; at = s.find('<', at + 1))
    if (s.size() - at >= what.size() && equalsIgnoringCase(s.substr(at, what.size()), what)) return at;
  return std::string_view::npos;
}

// Pseudo-classes litehtml matches by walking the element's siblings.
bool walksSiblings(std::string_view at) {
  for (std::string_view name :
       {":last-child", ":nth-last-child", ":nth-child", ":first-child", ":only-child", ":last-of-type",
        ":nth-last-of-type", ":nth-of-type", ":first-of-type", ":only-of-type"})
    if (at.size() >= name.size() && equalsIgnoringCase(at.substr(0, name.size()), name)) return true;
  return false;
}

double choose(size_t n, size_t k) {
  if (k > n) return 0;
  double r = 1;
  for (size_t i = 0; i < k; ++i) r = r * double(n - i) / double(i + 1);
  return r;
}

}  // namespace

void TreeShape::finish() {
  work.assign(kMaxSelectorParts + 1, 0);
  for (size_t k = 0; k < work.size(); ++k)
    for (size_t d = 0; d < depths.size(); ++d)
      if (depths[d]) work[k] += double(depths[d]) * std::max(1.0, choose(d, k));
}

double selectorWork(std::string_view selector, const TreeShape& shape) {
  selector = trimmed(selector);
  if (selector.empty() || selector.size() > kMaxSelectorLength) return kHuge;
  size_t parts = 0, descendants = 0, siblings = 0;
  bool inCompound = false;
  char pending = 0;  // the combinator before the next compound part
  for (size_t i = 0; i < selector.size();) {
    char c = selector[i];
    if (isSpace(c)) {
      if (inCompound) pending = ' ';
      inCompound = false;
      ++i;
      continue;
    }
    if (c == '>' || c == '+' || c == '~') {
      pending = c;
      inCompound = false;
      ++i;
      continue;
    }
    if (!inCompound) {
      if (++parts > kMaxSelectorParts) return kHuge;
      if (parts > 1 && pending == ' ') ++descendants;
      if (parts > 1 && (pending == '~' || pending == '+')) ++siblings;
      pending = 0;
      inCompound = true;
    }
    if (c == ':' && walksSiblings(selector.substr(i))) ++siblings;
    if (c == '(' || c == '[') {
      i = findTopLevel(selector, i + 1, c == '(' ? ")" : "]") + 1;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skipString(selector, i);
      continue;
    }
    ++i;
  }
  if (parts == 0) return kHuge;
  if (shape.work.size() <= descendants) return kHuge;
  // A sibling combinator or pseudo-class walks over the element's siblings.
  return shape.work[descendants] * std::pow(double(std::max<size_t>(shape.widest, 1)), double(siblings));
}

std::string boundedStyleSheet(std::string_view css, const TreeShape& shape, double& work, size_t& rules) {
  // One pass: an @media block opens a level here instead of being read
  // again for each level it is nested in.
  std::string out;
  size_t open = 0;  // @media levels open in `out`
  size_t i = 0;
  auto over = [&] { return rules >= kMaxRules || work >= kMaxSelectorWork || out.size() >= kMaxSheetBytes; };
  while (i < css.size()) {
    char c = css[i];
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      i = skipComment(css, i);
      continue;
    }
    if (c == '}') {
      if (open > 0) {
        out.append("}\n");
        --open;
      }
      ++i;
      continue;
    }
    if (over()) break;
    size_t stop = findTopLevel(css, i, c == '@' ? "{;}" : "{}");
    if (stop >= css.size()) break;  // a rule without its block
    std::string_view prelude = css.substr(i, stop - i);
    if (css[stop] == '}') {  // a stray prelude: what a parser drops
      i = stop;
      continue;
    }
    if (css[stop] == ';') {  // @import, @charset
      out.append(prelude).append(";\n");
      ++rules;
      i = stop + 1;
      continue;
    }
    if (c == '@' && prelude.substr(0, 6) == "@media") {
      // Counted as a rule and by its bytes, empty or not.
      ++rules;
      if (open >= kMaxMediaDepth) {
        i = blockEnd(css, stop);
        continue;
      }
      out.append(prelude).append("{\n");
      ++open;
      i = stop + 1;
      continue;
    }
    size_t end = blockEnd(css, stop);
    std::string_view body = css.substr(stop + 1, end - stop - 1);
    if (!body.empty() && body.back() == '}') body.remove_suffix(1);
    i = end;
    if (c == '@') {
      if (out.size() + prelude.size() + body.size() > kMaxSheetBytes) continue;
      out.append(prelude).append("{").append(body).append("}\n");
      ++rules;
      continue;
    }
    if (prelude.size() + body.size() > kMaxRuleBytes || out.size() + body.size() > kMaxSheetBytes) continue;
    std::string kept;
    for (size_t at = 0; at <= prelude.size();) {
      size_t comma = findTopLevel(prelude, at, ",");
      std::string_view selector = trimmed(prelude.substr(at, comma - at));
      at = comma + 1;
      if (selector.empty()) continue;
      double cost = selectorWork(selector, shape);
      if (work + cost > kMaxSelectorWork) continue;
      work += cost;
      if (!kept.empty()) kept += ",";
      kept.append(selector);
    }
    if (kept.empty()) continue;
    out.append(kept).append("{").append(body).append("}\n");
    ++rules;
  }
  for (; open > 0; --open) out.append("}\n");
  return out;
}

RawCost rawCost(std::string_view html) {
  RawCost cost;
  bool inWord = false;
  for (size_t i = 0; i < html.size();) {
    unsigned char c = static_cast<unsigned char>(html[i]);
    if (c == '<' && i + 1 < html.size()) {
      char next = html[i + 1];
      if (html.substr(i, 4) == "<!--") {
        size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?') {
        if (next != '/') ++cost.boxes;
        size_t end = html.find('>', i + 1);
        end = end == std::string_view::npos ? html.size() : end + 1;
        // Style sheets and scripts are no boxes (style sheets are bounded
        // on their own).
        for (std::string_view raw : {"style", "script"}) {
          if (html.size() - i < raw.size() + 1 || !equalsIgnoringCase(html.substr(i + 1, raw.size()), raw)) continue;
          std::string closing = "</" + std::string(raw);
          size_t close = findIgnoringCase(html, closing, end);
          end = close == std::string_view::npos ? html.size() : close;
        }
        i = end;
        inWord = false;
        continue;
      }
    }
    ++cost.textBytes;
    if (isSpace(static_cast<char>(c))) {
      ++cost.boxes;
      inWord = false;
    } else if (c >= 0xE0 && c <= 0xEF) {
      // A three-byte character: CJK ideographs are a word each.
      ++cost.boxes;
      inWord = false;
    } else if (!inWord && (c < 0x80 || c >= 0xC0)) {
      ++cost.boxes;
      inWord = true;
    }
    ++i;
  }
  return cost;
}

}  // namespace kit::pagelimits
