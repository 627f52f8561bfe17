#pragma once
// The main screen's scale (pixels per point), read by bitmap contexts that
// ask for "the screen's scale". kit::Screen sets it; 2 by default.
namespace kit {
double mainScreenScale();
void setMainScreenScale(double scale);
}  // namespace kit
