#pragma once
// A page as litehtml is given it, in the page worker (every page, the
// application's own and a server's).
#include <litehtml.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/web/render/page_limits.h"

namespace kit::pagedocument {

// Layout width of a page that scales to fit and names no viewport width.
inline constexpr int kDesktopLayoutWidth = 980;

// The default style sheet, read once from the bundle and parsed once.
litehtml::context& masterContext();

// The width a <meta name="viewport"> asks for: the device width for
// device-width, -1 when the page names none.
int viewportWidth(const litehtml::element::ptr& root, double deviceWidth);

// Whether start tags, less end tags that close an open element, ever pile
// up beyond `limit`: linear in the bytes, before the parser (whose time
// grows with the square of the depth). Errs on the deep side.
bool tagsPileUpBeyond(std::string_view html, size_t limit);

using pagelimits::Refusal;

struct PreparedPage {
  std::string html;
  Refusal refusal = Refusal::None;
};

// The page as litehtml may be given it: refused when its elements nest
// deeper than `maxDepth` (layout and drawing recurse once per level) or
// when it would lay out more than the layout budget; otherwise the text
// with oversized table spans cut down and its style sheets bounded.
PreparedPage preparedPage(const std::string& html, size_t maxDepth = pagelimits::kMaxNestingDepth);

}  // namespace kit::pagedocument
