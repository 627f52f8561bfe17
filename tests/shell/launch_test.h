#pragma once
// The application launched as the entry point launches it: the shared
// application with the delegate, a fake server as the service, a recording
// URL opener, an exit hook that records instead of ending the process, and a
// location service that notes when it was asked.
#include <memory>
#include <optional>

#include "core/KSAppConfiguration.h"
#include "core/KSNetController.h"
#include "kit/app/application.h"
#include "kit/components/share_client.h"
#include "kit/devices/location/location_manager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"
#include "kit/net/http_client.h"
#include "kit_test.h"
#include "server/fake_server.h"
#include "shell/KSAppDelegate.h"
#include "ui/recording_url_opener.h"
#include "ui/ui_driver.h"

namespace kstest {

// Notes, for each request for the position, how many sharing registrations
// had been made by then.
class NotingLocationBackend final : public kit::LocationBackend {
 public:
  bool servicesEnabled() const override { return true; }
  kit::AuthorizationStatus authorizationStatus() const override { return kit::AuthorizationStatus::NotDetermined; }
  void requestAuthorization(const std::shared_ptr<kit::LocationManager>&, bool) override {
    sharingRegistrationsAtRequest.push_back(kit::SocialShareClient::shared()->registrations().size());
  }
  void startUpdating(const std::shared_ptr<kit::LocationManager>&) override {}
  void stopUpdating(const kit::LocationManager*) override {}
  std::vector<size_t> sharingRegistrationsAtRequest;
};

class LaunchTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    server = std::make_unique<FakeServer>();
    KSAppConfiguration::setServiceHost(server->baseURL());
    opener = RecordingURLOpener::install();
    app = kit::Application::sharedApplication();
    app->setExitHandler([this](int status) {
      exitStatus = status;
      exitedAt = kit::Clock::current().now();
    });
    location = std::make_shared<NotingLocationBackend>();
    kit::LocationManager::setBackend(location);
  }
  void TearDown() override {
    settle();
    ui.reset();
    delegate.reset();
    app.reset();
    kit::LocationManager::setBackend(nullptr);
    server.reset();
    KitTest::TearDown();
  }

  // The path of an API number as the client posts it.
  std::string pathOf(Api api) { return KSNetController::sharedInstance()->fetchTotalURLPathWithAPIType(api, ""); }
  // The version check's answer (API 5).
  void answerVersion(const std::string& version, bool force = false, const std::string& summary = "修复了若干问题") {
    server->enqueue(
        pathOf(Api::NewestVersion),
        FakeReply::envelope(true, 0, {{"version", version}, {"summary", summary}, {"force", force ? 1 : 0}}));
  }
  // Launches the application as the entry point does, with the window on
  // screen and the UI driver on it.
  void launch(const kit::Value& options = kit::Value::object()) {
    delegate = KSAppDelegate::install();
    app->setDelegate(delegate);
    app->launch(options);
    ui = std::make_unique<UIDriver>(delegate->window());
  }
  // The same bundle with the App-Store build's identifier; before launch().
  void useStoreBuild() {
    auto folder = dataRoot() / "StoreBundle";
    std::filesystem::create_directories(folder);
    const auto resources = kit::Bundle::mainBundle()->resourcePath();
    for (const auto& entry : std::filesystem::directory_iterator(resources))
      if (entry.path().filename() != "Info.plist")
        std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    kit::Value info = kit::readPropertyListFile(resources / "Info.plist");
    info[kit::kCFBundleIdentifierKey] = KSAppConfiguration::appStoreBundleIdentifier();
    ASSERT_FALSE(kit::writePropertyListFile(folder / "Info.plist", info));
    kit::SharedInstance<kit::Bundle>::reset();
    kit::SharedInstance<kit::Bundle>::get([folder] { return std::make_shared<kit::Bundle>(folder); });
  }
  // Lets every transfer finish and its completion run.
  void settle() {
    waitFor([] { return kit::HttpClient::shared()->activeCount() == 0; });
    runUntilIdle();
  }

  std::unique_ptr<FakeServer> server;
  std::shared_ptr<RecordingURLOpener> opener;
  std::shared_ptr<kit::Application> app;
  std::shared_ptr<KSAppDelegate> delegate;
  std::shared_ptr<NotingLocationBackend> location;
  std::unique_ptr<UIDriver> ui;
  std::optional<int> exitStatus;
  double exitedAt = 0;
};

}  // namespace kstest
