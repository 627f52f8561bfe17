#pragma once
// The end of a paged list: given at once, without a request, once the page
// counter has reached the page count of the last reply.
#include "kit/foundation/error.h"

inline constexpr const char* kNoMoreDataAppliedDomain = "kNoMoreDataAppliedDomain";
inline constexpr long kNoMoreDataErrorCode = -10;
inline constexpr const char* kNoMoreDataDescription = "没有更多的分页数据";

inline kit::Error noMoreDataError() {
  return kit::Error::make(kNoMoreDataAppliedDomain, kNoMoreDataErrorCode, kNoMoreDataDescription);
}
