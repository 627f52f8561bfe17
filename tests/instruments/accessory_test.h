#pragma once
// Fixture for one instrument accessory over the simulated central.
#include <memory>

#include "instrument_test.h"

namespace kstest {

template <class Accessory>
class AccessoryTest : public InstrumentTest {
 protected:
  std::shared_ptr<Accessory> accessory = std::make_shared<Accessory>();
};

}  // namespace kstest
