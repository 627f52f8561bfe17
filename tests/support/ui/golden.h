#pragma once
// Golden pictures: a rendered image compared with a committed PNG within two
// tolerances. Only on a failure are "<name>.actual.png" and "<name>.diff.png"
// written beside the reference. References are rewritten only when the
// developer sets KS_UPDATE_GOLDEN=1 (never in CI).
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/graphics/image.h"

namespace kstest {

struct GoldenTolerance {
  int maxChannelDifference = 16;  // 0..255, per colour channel or alpha
  int maxDifferingPixels = 0;     // pixels allowed beyond that difference
};

// `reference` is relative to the source tree (tests run there).
::testing::AssertionResult matchesGolden(const kit::Image& actual, const std::filesystem::path& reference,
                                         GoldenTolerance tolerance = {});

}  // namespace kstest
