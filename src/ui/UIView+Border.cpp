/*
 * Keeps a view's border settings as associated values, apart from what its layer currently shows;
 * showBorder copies them to the layer, and hideBorder changes the layer alone.
 */
#include "ui/UIView+Border.h"

namespace UIViewBorder {

namespace {
constexpr const char* kBorderColorKey = "border color key";
constexpr const char* kBorderWidthKey = "border width key";
}  // namespace

std::optional<kit::Color> borderColor(const kit::View& view) {
  if (auto* v = view.associatedValue(kBorderColorKey)) return std::any_cast<kit::Color>(*v);
  return std::nullopt;
}

void setBorderColor(kit::View& view, std::optional<kit::Color> color) {
  view.setAssociatedValue(kBorderColorKey, color ? std::any(*color) : std::any());
}

double borderWidth(const kit::View& view) {
  // The cast must name float, the type setBorderWidth stores; asking for double would throw.
  if (auto* v = view.associatedValue(kBorderWidthKey)) return std::any_cast<float>(*v);
  return 0;
}

void setBorderWidth(kit::View& view, double width) {
  view.setAssociatedValue(kBorderWidthKey, static_cast<float>(width));
}

void showBorder(kit::View& view) {
  // Defaults are stored, not just drawn, so later reads return them. A kept width of 0 counts as
  // unset and becomes 1.0.
  if (!borderColor(view)) setBorderColor(view, kit::Color::redColor());
  if (borderWidth(view) == 0) setBorderWidth(view, 1.0);
  view.layer()->setBorderColor(*borderColor(view));
  view.layer()->setBorderWidth(borderWidth(view));
}

void hideBorder(kit::View& view) {
  view.layer()->setBorderWidth(0);
  view.layer()->setBorderColor(kit::Color::clearColor());
}

}  // namespace UIViewBorder
