#pragma once
// What a page may cost before litehtml sees it. litehtml has no limits of
// its own: every rule is tried on every element, a descendant selector
// walks every ancestor again for each of its parts, and every word and
// space becomes a box. So a page is measured first, in one linear pass, and
// what is over the bounds is left out (style rules) or refused (pages).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit::pagelimits {

// Compound parts ("div", ".a.b", "#x > p" has two) a selector may have, and
// its length; longer selectors are left out of their rule.
inline constexpr size_t kMaxSelectorParts = 6;
inline constexpr size_t kMaxSelectorLength = 512;
// Rules a page's own style sheets may hold; later ones are left out.
inline constexpr size_t kMaxRules = 2000;
// Bytes of one rule, and of the rules kept of one style sheet.
inline constexpr size_t kMaxRuleBytes = 16u << 10;
inline constexpr size_t kMaxSheetBytes = 256u << 10;
// @media blocks nested deeper are left out (each counts as a rule).
inline constexpr size_t kMaxMediaDepth = 8;
// Selector matching steps the page's rules may cost over its elements, by
// the worst case of litehtml's matching; rules past it are left out.
inline constexpr double kMaxSelectorWork = 4e6;
// Boxes (elements, words, spaces, CJK characters) and bytes of text a page
// may lay out; a page over either is refused.
inline constexpr size_t kMaxBoxes = 150000;
inline constexpr size_t kMaxTextBytes = 2u << 20;
// Pages whose elements nest deeper are refused.
inline constexpr size_t kMaxNestingDepth = 256;

// Why a page is not laid out: its elements nest deeper than
// kMaxNestingDepth, or it would lay out more than the budget. Each has its
// message in the web view, and the frame decoder knows each by a switch, so
// a new one does not compile until both name it.
enum class Refusal : uint8_t { None, TooDeep, TooLarge };

// How the page's elements nest: depths[d] elements have d ancestors; the
// most children one element has.
struct TreeShape {
  std::vector<size_t> depths;
  size_t widest = 0;
  // Filled by finish(): the matching steps of a selector with k descendant
  // parts over every element, for k up to kMaxSelectorParts.
  std::vector<double> work;
  void finish();
};

// Worst-case matching steps of one selector over a tree of that shape
// (at least one per element), or a huge value for selectors over the
// part and length bounds.
double selectorWork(std::string_view selector, const TreeShape& shape);

// The style sheet without the selectors over the bounds and without the
// rules past kMaxRules or past the work budget. `work` and `rules` carry
// what earlier sheets of the page used.
std::string boundedStyleSheet(std::string_view css, const TreeShape& shape, double& work, size_t& rules);

// An estimate from the raw text, an upper bound of what litehtml makes of it.
struct RawCost {
  size_t boxes = 0;
  size_t textBytes = 0;
  bool overBudget() const { return boxes > kMaxBoxes || textBytes > kMaxTextBytes; }
};
RawCost rawCost(std::string_view html);

}  // namespace kit::pagelimits
