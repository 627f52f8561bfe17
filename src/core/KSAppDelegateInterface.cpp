/*
 * Keeps the shared delegate in a function-local static that owns it until another replaces it or
 * the shared reset, registered at the first installation, empties the slot.
 */
#include "core/KSAppDelegateInterface.h"

#include <mutex>

#include "kit/foundation/shared.h"

namespace {

std::shared_ptr<KSAppDelegateInterface>& slot() {
  static std::shared_ptr<KSAppDelegateInterface> delegate;
  return delegate;
}

}  // namespace

std::shared_ptr<KSAppDelegateInterface> KSAppDelegateInterface::sharedDelegate() { return slot(); }

void KSAppDelegateInterface::setSharedDelegate(std::shared_ptr<KSAppDelegateInterface> delegate) {
  static std::once_flag registered;
  std::call_once(registered, [] { kit::registerSharedReset([] { slot().reset(); }); });
  slot() = std::move(delegate);
}
