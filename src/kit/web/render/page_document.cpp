/*
 * Readies a page's text for litehtml and bounds what it can cost. The checks run from cheap to
 * dear: a byte count and a tag count over the raw text come before the gumbo parse, and the parsed
 * tree then yields exact depths, table spans and style sheet ranges. Edits are kept as offsets
 * into the source and spliced in at the end, so the tree is never written back out as HTML. The
 * default style sheet and the viewport width lookup stand apart from that path and share no state
 * with it.
 */
#include "kit/web/render/page_document.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "kit/foundation/bundle.h"
#include "kit/web/render/page_limits.h"

namespace kit::pagedocument {

namespace {

// Table spans beyond this are read as this: litehtml lays out a grid of
// every spanned cell.
constexpr long kMaxSpan = 1000;

}  // namespace

litehtml::context& masterContext() {
  // The context is allocated once and never deleted, so references to it stay valid until the
  // process ends. When the bundle has no such sheet, an empty one is loaded.
  static litehtml::context* context = [] {
    auto* c = new litehtml::context();
    std::string css;
    auto path = Bundle::mainBundle()->pathForResource("web/default", "css");
    if (!path.empty()) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      css = text.str();
    }
    c->load_master_stylesheet(css.c_str());
    return c;
  }();
  return *context;
}

// Searches depth first in page order, so the first usable width wins. A null element counts as
// naming none.
int viewportWidth(const litehtml::element::ptr& el, double deviceWidth) {
  if (!el) return -1;
  const char* tag = el->get_tagName();
  if (tag && litehtml::t_strcasecmp(tag, "meta") == 0) {
    const char* name = el->get_attr("name");
    const char* content = el->get_attr("content");
    if (name && content && litehtml::t_strcasecmp(name, "viewport") == 0) {
      std::string c = content;
      auto at = c.find("width");
      if (at != std::string::npos) {
        auto eq = c.find('=', at);
        if (eq != std::string::npos) {
          std::string v = c.substr(eq + 1);
          v.erase(0, v.find_first_not_of(" "));
          if (v.rfind("device-width", 0) == 0) return static_cast<int>(deviceWidth);
          // atoi stops at the first non-digit, so "600, initial-scale=1" gives 600. Text that is
          // no number gives 0, and the search goes on to later elements.
          int w = std::atoi(v.c_str());
          if (w > 0) return std::min(w, 10000);
        }
      }
    }
  }
  for (size_t i = 0; i < el->get_children_count(); ++i) {
    int w = viewportWidth(el->get_child(static_cast<int>(i)), deviceWidth);
    if (w >= 0) return w;
  }
  return -1;
}

bool tagsPileUpBeyond(std::string_view html, size_t limit) {
  static const std::set<std::string, std::less<>> voidTags = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
  // Open elements by name: an end tag lowers the depth only when it can
  // close one. "<div/>" opens a div in HTML; only inside svg and math does
  // a self-closed tag close itself.
  std::unordered_map<std::string, size_t> open;
  size_t depth = 0, foreign = 0;
  size_t close = 0;  // the next '>' at or after the tag's name, found once
  std::string name;
  for (size_t i = 0; i + 1 < html.size(); ++i) {
    if (html[i] != '<') continue;
    bool end = html[i + 1] == '/';
    size_t from = i + (end ? 2 : 1);
    if (from >= html.size() || !std::isalpha(static_cast<unsigned char>(html[from]))) continue;
    // Names stop at 32 characters or at the first other character, for start and end tags alike,
    // so "my-tag" is counted as "my" both times.
    size_t to = from;
    while (to < html.size() && to - from < 32 && std::isalnum(static_cast<unsigned char>(html[to]))) ++to;
    name.assign(html.substr(from, to - from));
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (end) {
      auto it = open.find(name);
      if (it == open.end() || it->second == 0) continue;
      --it->second;
      if (depth > 0) --depth;
      if ((name == "svg" || name == "math") && foreign > 0) --foreign;
      continue;
    }
    // Searched again only once the tag has passed the last find. When no '>' is left, npos stays
    // above every index, so the rest of the text is not rescanned for each tag.
    if (close < to) close = html.find('>', to);
    bool selfClosed = close != std::string_view::npos && html[close - 1] == '/';
    if (voidTags.count(name) || (selfClosed && foreign > 0)) continue;
    if (name == "svg" || name == "math") {
      if (selfClosed) continue;
      ++foreign;
    }
    ++open[name];
    if (++depth > limit) return true;
  }
  return false;
}

// The tree is walked without recursion: the page may be hostile.
PreparedPage preparedPage(const std::string& html, size_t maxDepth) {
  if (pagelimits::rawCost(html).overBudget()) return {{}, Refusal::TooLarge};
  // The margin of eight is there because this count knows no implied end tags: "<li>a<li>b" counts
  // as two deep, though the parser makes the items siblings. The exact depth is tested after the
  // parse.
  if (tagsPileUpBeyond(html, 8 * maxDepth)) return {{}, Refusal::TooDeep};
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  if (!output) return {html};
  size_t deepest = 0;
  pagelimits::TreeShape shape;
  struct Replacement {
    size_t start, length;
    std::string text;
  };
  std::vector<Replacement> replacements;          // source ranges and what replaces them
  std::vector<std::pair<size_t, size_t>> sheets;  // source ranges of style sheets
  auto inSource = [&](const char* at, size_t length) {
    return at >= html.data() && at + length <= html.data() + html.size();
  };
  std::vector<std::pair<const GumboNode*, size_t>> pending{{output->root, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    // Taken before the node type is tested, so text counts as a level: html, body, p and its text
    // are 4 deep.
    deepest = std::max(deepest, depth);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    if (shape.depths.size() < depth) shape.depths.resize(depth);
    ++shape.depths[depth - 1];
    const GumboElement& element = node->v.element;
    shape.widest = std::max<size_t>(shape.widest, element.children.length);
    if (element.tag == GUMBO_TAG_TD || element.tag == GUMBO_TAG_TH) {
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        std::string_view name = attr->name;
        // The source range of a value includes its quotes, so the replacement brings its own:
        // colspan="5000" becomes colspan="1000", while 1000 itself is left alone.
        if ((name != "colspan" && name != "rowspan") || std::atol(attr->value) <= kMaxSpan) continue;
        const char* at = attr->original_value.data;
        if (inSource(at, attr->original_value.length))
          replacements.push_back(
              {size_t(at - html.data()), attr->original_value.length, '"' + std::to_string(kMaxSpan) + '"'});
      }
    }
    if (element.tag == GUMBO_TAG_STYLE) {
      for (unsigned i = 0; i < element.children.length; ++i) {
        auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA)
          continue;
        const GumboStringPiece& text = child->v.text.original_text;
        if (inSource(text.data, text.length)) sheets.emplace_back(text.data - html.data(), text.length);
      }
    }
    for (unsigned i = 0; i < element.children.length; ++i)
      pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i]), depth + 1);
  }
  // The tree can go now: what was gathered is offsets, counts and copied text, none of it pointing
  // into gumbo's memory.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  if (deepest > maxDepth) return {{}, Refusal::TooDeep};
  // The page's own style sheets, in page order, share one budget.
  shape.finish();
  // The walk pops the last child first, so page order has to be restored before earlier sheets
  // draw on the budget.
  std::sort(sheets.begin(), sheets.end());
  double work = 0;
  size_t rules = 0;
  for (auto [start, length] : sheets) {
    std::string_view css(html.data() + start, length);
    std::string bounded = pagelimits::boundedStyleSheet(css, shape, work, rules);
    if (bounded != css) replacements.push_back({start, length, std::move(bounded)});
  }
  if (replacements.empty()) return {html};
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string out;
  size_t at = 0;
  for (const auto& r : replacements) {
    // A range starting inside the one just replaced is dropped; otherwise the unsigned length
    // below would wrap.
    if (r.start < at) continue;
    out.append(html, at, r.start - at);
    out += r.text;
    at = r.start + r.length;
  }
  out.append(html, at, std::string::npos);
  return {std::move(out)};
}

}  // namespace kit::pagedocument
