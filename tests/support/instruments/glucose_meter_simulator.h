#pragma once
// The simulated instrument lives with the application, which keeps one of
// each family in range; tests use it under this name.
#include "notifications.h"
#include "simulators/glucose_meter_simulator.h"

namespace kstest {
using simulators::GlucoseMeterSimulator;
}  // namespace kstest
