/*
 * Guards the settable system version with a mutex and hands out copies, so a later set cannot
 * change text a reader holds.
 */
#include "kit/foundation/device.h"

#include "kit/foundation/shared.h"

namespace kit {

std::shared_ptr<Device> Device::currentDevice() { return SharedInstance<Device>::get(); }

std::string Device::systemVersion() const {
  std::lock_guard lock(mutex_);
  return systemVersion_;
}

void Device::setSystemVersion(std::string version) {
  std::lock_guard lock(mutex_);
  systemVersion_ = std::move(version);
}

}  // namespace kit
