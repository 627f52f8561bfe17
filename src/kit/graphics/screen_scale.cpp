/*
 * Keeps one scale for the whole process; values not above zero become 1.
 */
#include "kit/graphics/screen_scale.h"

#include <atomic>

namespace kit {
namespace {
std::atomic<double> gScale{2.0};
}
double mainScreenScale() { return gScale.load(); }
void setMainScreenScale(double scale) { gScale.store(scale > 0 ? scale : 1.0); }
}  // namespace kit
