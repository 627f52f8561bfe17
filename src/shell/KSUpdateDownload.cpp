/*
 * Takes the newer version's address from the upgrade model and opens it only if its scheme and
 * host pass a comparison with the service; a refusal is logged and returned as false.
 */
#include "shell/KSUpdateDownload.h"

#include <cstdio>
#include <string>

#include "core/KSAPPUpgradeModel.h"
#include "core/KSNetController.h"
#include "kit/app/application.h"
#include "kit/foundation/url.h"

namespace {

bool isServiceDownloadAddress(const std::string& address) {
  auto url = kit::URL::withString(address);
  auto service = kit::URL::withString(KSNetController::sharedInstance()->host());
  if (!url || !service) return false;
  const std::string& scheme = url->scheme();
  // The check for an empty host keeps two addresses without one from counting as equal.
  return (scheme == "http" || scheme == "https") && !url->host().empty() && url->host() == service->host();
}

}  // namespace

bool KSOpenUpdateDownloadAddress() {
  const std::string address = KSAPPUpgradeModel::sharedInstance()->downloadUrl();
  if (!isServiceDownloadAddress(address)) {
    std::fprintf(stderr, "the update address is not on the service's host; not opened\n");
    return false;
  }
  return kit::Application::sharedApplication()->openURL(address);
}
