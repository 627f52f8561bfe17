#pragma once
// The live ECG trace's points: one buffer of the last 300 points for the
// whole process. The first 300 points fill it in order; every later point
// shifts the y values one slot towards the end and takes slot 0 with x = 0,
// so the x values are those of the first 300 points ever added. Neither the
// buffer nor the fill count is ever cleared while the application runs (a
// new trace view shows the old points with its first tick); tests get a
// fresh container through the shared-instance reset. Main thread only.
#include <cstdint>
#include <memory>

#include "kit/foundation/object.h"
#include "kit/graphics/geometry.h"

class PointContainer : public kit::Object {
 public:
  static constexpr int64_t kCapacity = 300;

  // The one container, made once (thread-safely) on first use.
  static std::shared_ptr<PointContainer> sharedContainer();

  PointContainer();
  ~PointContainer() override;
  PointContainer(const PointContainer&) = delete;
  PointContainer& operator=(const PointContainer&) = delete;

  // Fills slot `fill count` while the buffer is not full; afterwards
  // scrolls the y values and puts (0, y) at slot 0. Allocates nothing.
  void addPointAsTranslationChangeform(kit::Point point);

  int64_t numberOfTranslationElements() const { return numberOfTranslationElements_; }
  void setNumberOfTranslationElements(int64_t n) { numberOfTranslationElements_ = n; }
  // The 300 points, contiguous (x, y) doubles.
  const kit::Point* translationPointContainer() const { return translationPointContainer_; }

 private:
  int64_t numberOfTranslationElements_ = 0;
  kit::Point* translationPointContainer_ = nullptr;
  // How many slots the first points have filled, up to 300.
  int64_t fillCount_ = 0;
};
