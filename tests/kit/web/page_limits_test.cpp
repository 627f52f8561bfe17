#include "kit/web/render/page_limits.h"

#include <gtest/gtest.h>

namespace {

using namespace kit::pagelimits;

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
  EXPECT_NE(out.find(".c1999{"), std::string::npos);
  EXPECT_EQ(out.find(".c2000{"), std::string::npos);
}

TEST(PageLimitsTest, TheRawCostCountsWordsSpacesElementsAndCJKCharacters) {
  RawCost cost = rawCost("<p class=\"a b\">one two</p><!-- <b>x</b> -->健康");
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
