#pragma once
// A URL opener that records what the application opens and answers as told,
// installed on the shared application in place of the desktop's.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/app/application.h"
#include "kit/foundation/clock.h"

namespace kstest {

class RecordingURLOpener final : public kit::URLOpener {
 public:
  // Installs a new recorder on the shared application and returns it.
  static std::shared_ptr<RecordingURLOpener> install() {
    auto opener = std::make_shared<RecordingURLOpener>();
    kit::Application::sharedApplication()->setURLOpener(opener);
    return opener;
  }
  bool canOpenURL(const std::string& url) override { return !refused.count(schemeOf(url)); }
  bool openURL(const std::string& url) override {
    if (!canOpenURL(url)) return false;
    opened.push_back(url);
    openedAt.push_back(kit::Clock::current().now());
    return true;
  }

  std::vector<std::string> opened;
  std::vector<double> openedAt;  // clock times of the openings
  // Schemes this device cannot open ("tel", "mailto").
  std::set<std::string> refused;

 private:
  static std::string schemeOf(const std::string& url) { return url.substr(0, url.find(':')); }
};

}  // namespace kstest
