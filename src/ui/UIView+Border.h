#pragma once
// A border colour and width kept on any view and switched on and off (the
// calendar's day cells). The kept values live as long as the view.
#include <optional>

#include "kit/graphics/color.h"
#include "kit/views/view.h"

namespace UIViewBorder {

std::optional<kit::Color> borderColor(const kit::View& view);
void setBorderColor(kit::View& view, std::optional<kit::Color> color);
// Kept in single precision; 0 when never set.
double borderWidth(const kit::View& view);
void setBorderWidth(kit::View& view, double width);

// Shows the kept border (red and 1.0 when nothing is kept yet).
void showBorder(kit::View& view);
// Hides it; the kept values stay for the next showBorder.
void hideBorder(kit::View& view);

}  // namespace UIViewBorder
