/*
 * Feeds small hand-made sheets, selectors and markup to the page bounds and checks what is kept
 * and what is over. No page is laid out: a TreeShape of numbers stands for one, selectorWork
 * prices a selector against it, and boundedStyleSheet writes the sheet out again without what goes
 * over, counting into the caller's work and rules. rawCost and tagsPileUpBeyond need only the
 * markup.
 */
#include "kit/web/render/page_limits.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/web/render/page_document.h"

namespace {

using namespace kit::pagelimits;

// The depths are elements to a level, from the root down: {1, 1, 20000} is 20000 elements below
// two single ones. finish completes the shape before it is priced against.
TreeShape shapeOf(std::vector<size_t> depths, size_t widest = 3) {
  TreeShape shape{std::move(depths), widest, {}};
  shape.finish();
  return shape;
}

std::string bounded(const std::string& css, const TreeShape& shape) {
  double work = 0;
  size_t rules = 0;
  return boundedStyleSheet(css, shape, work, rules);
}

TEST(PageLimitsTest, SelectorsOverThePartBoundOrTheWorkBudgetAreLeftOut) {
  TreeShape flat = shapeOf({1, 1, 50});
  // Six parts are kept and seven are not. In a list only the selector over the bound goes, and the
  // rule goes when none is left. Brackets inside comments and strings open nothing.
  struct Case {
    const char* css;
    const char* kept;
  } cases[] = {
      {"p{color:red}", "p{color:red}\n"},
      {"a b c d e f{x:y}", "a b c d e f{x:y}\n"},
      {"a b c d e f g{x:y}", ""},
      {"a b c d e f g, p > span{x:y}", "p > span{x:y}\n"},
      {"/* a { */ p[title='}{'] { content: '}' }", "p[title='}{']{ content: '}' }\n"},
      {"@media screen { a b c d e f g{x:y} p{x:y} }", "@media screen {\np{x:y}\n}\n"},
      {"@import url(a.css); p{x:y}", "@import url(a.css);\np{x:y}\n"},
      {"p{x:y", "p{x:y}\n"},
      {"p", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bounded(c.css, flat), c.kept) << c.css;
}

TEST(PageLimitsTest, DescendantPartsCostByTheDepthOfThePage) {
  std::vector<size_t> deep(200, 1);
  TreeShape shape = shapeOf(deep);
  EXPECT_LT(selectorWork("div", shape), 1000);
  EXPECT_LT(selectorWork("div > div > div", shape), 1000);
  // Five parts are within the part bound, so the work decides: a space may try any ancestor, up to
  // 199 for the deepest div, where > looks at one parent.
  EXPECT_GT(selectorWork("div div div div div", shape), kMaxSelectorWork);
  EXPECT_EQ(bounded("body{a:b} p div div div div{a:b}", shape), "body{a:b}\n");
}

TEST(PageLimitsTest, RulesPastTheirNumberAreLeftOut) {
  std::string css;
  for (size_t i = 0; i < kMaxRules + 10; ++i) css += ".c" + std::to_string(i) + "{a:b}";
  double work = 0;
  size_t rules = 0;
  std::string out = boundedStyleSheet(css, shapeOf({1, 1, 1}), work, rules);
  EXPECT_EQ(rules, kMaxRules);
  // Numbering starts at 0, so .c1999 is the 2000th rule. Both names are written for a kMaxRules of
  // 2000 and must change with it.
  EXPECT_NE(out.find(".c1999{"), std::string::npos);
  EXPECT_EQ(out.find(".c2000{"), std::string::npos);
}

TEST(PageLimitsTest, TheRawCostCountsWordsSpacesElementsAndCJKCharacters) {
  RawCost cost = rawCost("<p class=\"a b\">one two</p><!-- <b>x</b> -->健康");
  // One for the p, three for the two words and the space between them, two for the CJK characters.
  // The space in the class and the comment cost nothing.
  EXPECT_EQ(cost.boxes, 1u + 3u + 2u);
  EXPECT_FALSE(cost.overBudget());
  EXPECT_TRUE(rawCost("<p>" + std::string(kMaxTextBytes + 1, 'x')).overBudget());
  EXPECT_TRUE(rawCost(std::string(kMaxBoxes + 1, ' ')).overBudget());
}

}  // namespace

namespace {

TEST(PageLimitsTest, StyleSheetsAndScriptsAreNoBoxes) {
  std::string css(1 << 20, ' ');
  EXPECT_FALSE(kit::pagelimits::rawCost("<STYLE>" + css + "</style><script>" + css + "</SCRIPT><p>x</p>").overBudget());
  EXPECT_EQ(kit::pagelimits::rawCost("<style>a b{}</style>x").boxes, 2u);
}

}  // namespace

namespace {

using namespace kit::pagelimits;

TEST(PageLimitsTest, MediaBlocksCountAsRulesAndNestOnlySoDeep) {
  // Each @media is a rule, empty or not, so a sheet of them ends at the rule bound.
  std::string empty;
  for (size_t i = 0; i < kMaxRules + 10; ++i) empty += "@media screen{}";
  double work = 0;
  size_t rules = 0;
  std::string out = boundedStyleSheet(empty, shapeOf({1, 1, 1}), work, rules);
  EXPECT_EQ(rules, kMaxRules);
  EXPECT_LE(out.size(), kMaxRules * 20);
  // Nested deeper than the bound: the inner blocks are left out, the
  // brackets stay balanced.
  std::string nested;
  for (size_t i = 0; i < 5000; ++i) nested += "@media screen{";
  nested += "p{x:y}";
  for (size_t i = 0; i < 5000; ++i) nested += "}";
  nested += "b{x:y}";
  out = bounded(nested, shapeOf({1, 1, 1}));
  EXPECT_EQ(out.find("p{x:y}"), std::string::npos);
  // This rule follows 5000 blocks, more than the 2000 rules allowed, so blocks left out must not
  // count as rules, and their brackets must still be matched to find the top level again.
  EXPECT_NE(out.find("b{x:y}"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '{'), std::count(out.begin(), out.end(), '}'));
  EXPECT_EQ(bounded("@media a{@media b{p{x:y}}}q{x:y}", shapeOf({1, 1, 1})),
            "@media a{\n@media b{\np{x:y}\n}\n}\nq{x:y}\n");
}

TEST(PageLimitsTest, SiblingCombinatorsAndPseudoClassesCostByTheWidestElement) {
  TreeShape wide = shapeOf({1, 1, 20000}, 20000);
  // 20000 elements each looking along 20000 siblings would be 400 million steps. The :hover below
  // needs only the element itself, so it stays cheap.
  for (const char* selector : {"b+b", "b ~ b", "b:last-child", "b:nth-last-child(2)", "b:nth-child(odd)"})
    EXPECT_GT(selectorWork(selector, wide), kMaxSelectorWork) << selector;
  EXPECT_LT(selectorWork("b", wide), kMaxSelectorWork);
  EXPECT_LT(selectorWork("b:hover", wide), kMaxSelectorWork);
}

}  // namespace

namespace {

std::string times(const std::string& part, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += part;
  return out;
}

TEST(PageDocumentTest, TheQuickDepthCheckCountsWhatTheParserOpens) {
  using kit::pagedocument::tagsPileUpBeyond;
  // Depth is what stays open, against a limit of 100: 5000 closed divs are open one at a time,
  // while a stray span end tag closes nothing and leaves all 200 divs open. HTML ignores the slash
  // of a self-closed div but honours it inside svg.
  struct Case {
    const char* name;
    std::string html;
    bool deep;
  } cases[] = {
      {"closed divs", times("<div></div>", 5000), false},
      {"void elements", times("<br><img src=x><hr/>", 5000), false},
      {"end tags that close nothing", times("<div></span>", 200), true},
      {"self-closed divs open a div", times("<div/>", 200), true},
      {"self-closed svg parts close themselves", "<svg>" + times("<path/>", 5000) + "</svg>", false},
      {"a tag without its end", "<p" + times("<a", 5000), true},
  };
  for (const Case& c : cases) EXPECT_EQ(tagsPileUpBeyond(c.html, 100), c.deep) << c.name;
}

}  // namespace
