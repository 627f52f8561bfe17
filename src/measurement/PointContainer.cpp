/*
 * Stores points in a zero-initialised array the container owns; the private fill count, not the
 * settable element count, decides where a point goes.
 */
#include "measurement/PointContainer.h"

#include "kit/foundation/shared.h"
#include "kit/runtime/thread_check.h"

std::shared_ptr<PointContainer> PointContainer::sharedContainer() { return kit::SharedInstance<PointContainer>::get(); }

PointContainer::PointContainer() : translationPointContainer_(new kit::Point[kCapacity]()) {}

PointContainer::~PointContainer() {
  delete[] translationPointContainer_;
  translationPointContainer_ = nullptr;
}

void PointContainer::addPointAsTranslationChangeform(kit::Point point) {
  KS_ASSERT_MAIN_QUEUE();
  kit::Point* points = translationPointContainer_;
  if (fillCount_ < kCapacity) {
    numberOfTranslationElements_ = fillCount_ + 1;
    points[fillCount_] = point;
    ++fillCount_;
    return;
  }
  // Runs from the end down so each y is read before it is overwritten: 1, 2, 3 shifts to 1, 1, 2.
  for (int64_t i = kCapacity - 1; i >= 1; --i) points[i].y = points[i - 1].y;
  points[0] = {0, point.y};
  numberOfTranslationElements_ = kCapacity;
}
