#pragma once
#include "simulators/notifications.h"

namespace kstest {
using simulators::chunkFrame;
using simulators::splitFrame;
}  // namespace kstest
