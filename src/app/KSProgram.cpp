#include "app/KSProgram.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/KSBluetoothChoice.h"
#include "app/KSSimulatedDevices.h"
#include "content/KSHealthDoctorTableViewController.h"
#include "content/KSNewsFeedsViewController.h"
#include "core/KSAppConfiguration.h"
#include "kit/app/application_main.h"
#include "kit/app/headless_host.h"
#include "kit/app/sdl_host.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/dbus/dbus_connection.h"
#include "kit/devices/notifications/desktop_notifications.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/store/secret_service_keychain.h"
#include "kit/views/window.h"
#include "management/KSInterventionMethodViewController.h"
#include "management/KSManagementClasses.h"
#include "management/KSReportClasses.h"
#include "measurement/KSMeasurementClasses.h"
#include "profile/KSProfileClasses.h"
#include "records/KSHistoryReviewItemBaseView.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "reminders/KSLocationSelfViewController.h"
#include "reminders/KSSynchronRemindListVC.h"
#include "shell/KSAppDelegate.h"
#include "shell/KSLeftUserInfoCells.h"

namespace {

// An exclusive lock on a file of the data root, held while it lives. A lock
// file that cannot be made (a read-only folder) is told apart from a lock
// another process holds.
class DataRootLock {
 public:
  explicit DataRootLock(const std::filesystem::path& root)
      : fd_(::open((root / "kestova.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) {
      failure_ = errno;
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      failure_ = errno;
      ::close(fd_);
      fd_ = -1;
      heldElsewhere_ = failure_ == EWOULDBLOCK;
    }
  }
  ~DataRootLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DataRootLock(const DataRootLock&) = delete;
  DataRootLock& operator=(const DataRootLock&) = delete;
  bool held() const { return fd_ >= 0; }
  bool heldElsewhere() const { return heldElsewhere_; }
  std::string reason() const { return std::strerror(failure_); }

 private:
  int fd_;
  int failure_ = 0;
  bool heldElsewhere_ = false;
};

std::string infoText(const char* key, const char* otherwise) {
  const kit::Value value = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  return value.is_string() ? value.get<std::string>() : otherwise;
}

std::string windowTitle() { return infoText("CFBundleDisplayName", "Kestova"); }

// The desktop's services where it has them: reminders through its
// notification service, remembered passwords in its keyring (the file under
// the data root where no keyring answers). The session bus is connected on
// its own thread: a bus that does not answer holds nothing up.
std::shared_ptr<kit::DBusConnection> useDesktopServices(const std::string& sessionBus) {
  kit::Keychain::setShared(std::make_shared<kit::SecretServiceKeychain>(
      infoText("CFBundleIdentifier", "org.kestova") + ".Password",
      std::make_shared<kit::FileKeychain>(kit::Keychain::fileStore()), sessionBus));
  auto session = kit::DBusConnection::connect(sessionBus);
  kit::LocalNotificationScheduler::shared()->setPresenter(kit::DesktopNotifications::make(session, windowTitle()));
  return session;
}

}  // namespace

void KSRegisterApplicationClasses() {
  KSAppDelegate::registerClass();
  KSHealthDoctorTableViewController::registerClass();
  KSNewsFeedsViewController::registerClass();
  KSSynchronRemindListVC::registerClasses();
  KSRegisterReportClasses();
  KSRegisterManagementClasses();
  // The process calendar hands a reminder item to the reminder display.
  KSInterventionMethodViewController::setRemindDisplayMaker([](const KSInterventionMethodDetailModelPtr& item) {
    auto display = std::make_shared<KSLocalRemindDisplayViewController>();
    display->detailModel = item;
    return std::static_pointer_cast<kit::ViewController>(display);
  });
  KSMeasurementRegisterClasses();
  KSRegisterProfileClasses();
  KSLocationSelfViewController::registerClass();
  KSHistoryReviewItemBaseView::registerClasses();
  KSLeftUserInfoCell::registerClasses();
}

std::unique_ptr<kit::SDLHost> KSOpenProgramWindow(const std::string& title, std::string* error) {
  kit::SDLHost::Options options;
  options.title = title;
  auto window = std::make_unique<kit::SDLHost>(options);
  if (!window->open(error)) return nullptr;
  return window;
}

int KSRunProgram(const KSProgramOptions& options, const kit::BusAddresses& buses) {
  if (options.dataRoot) kit::paths::setDataRoot(*options.dataRoot);
  if (!kit::paths::ensureFolder(kit::paths::dataRoot())) {
    std::fprintf(stderr, "kestova: cannot use the data folder %s\n", kit::paths::dataRoot().c_str());
    return 1;
  }
  // One client per data root: a second would share the database, the
  // preferences and the keychain with the first.
  DataRootLock lock(kit::paths::dataRoot());
  if (!lock.held()) {
    if (lock.heldElsewhere())
      std::fprintf(stderr, "kestova: another kestova already runs on the data folder %s\n",
                   kit::paths::dataRoot().c_str());
    else
      std::fprintf(stderr, "kestova: cannot create the lock in %s: %s\n", kit::paths::dataRoot().c_str(),
                   lock.reason().c_str());
    return 1;
  }
  if (options.host) KSAppConfiguration::setServiceHost(*options.host);
  kit::Screen::mainScreen()->setBounds({0, 0, 320, options.screenHeight});
  KSRegisterApplicationClasses();
  auto session = useDesktopServices(buses.session);

  // The instruments: the system's Bluetooth (BlueZ) when asked for or when
  // it has an adapter, otherwise one simulated instrument of each family;
  // chosen while the first screen shows.
  auto devices = std::make_unique<KSSimulatedDevices>(kit::paths::dataRoot(), options.bluetooth != "bluez");
  if (const auto& error = devices->readingsError()) std::fprintf(stderr, "kestova: %s\n", error->c_str());
  auto bluetooth = KSBluetoothChoice::start(options.bluetooth, devices->radio(), buses.system);

  // Without a window the picture goes to the data folder unless named.
  const std::filesystem::path defaultPicture = kit::paths::dataRoot() / "kestova.png";
  std::filesystem::path picture = options.headless && options.picture.empty() ? defaultPicture : options.picture;
  std::unique_ptr<kit::WindowHost> host;
  if (!options.headless) {
    std::string error;
    if (auto window = KSOpenProgramWindow(windowTitle(), &error)) {
      bluetooth->setSimulatedInPlaceHandler(
          [shown = window.get()] { shown->setTitle(windowTitle() + KSBluetoothChoice::kSimulatedTitle); });
      host = std::move(window);
    } else {
      std::fprintf(stderr, "kestova: no window (%s); starting headless instead\n", error.c_str());
      picture = defaultPicture;
    }
  }
  if (!host) host = std::make_unique<kit::HeadlessHost>(kit::HeadlessHost::Options{picture});
  const int status = kit::ApplicationMain(*host, std::nullopt, "KSAppDelegate");
  const bool pictured = !picture.empty() && dynamic_cast<kit::HeadlessHost*>(host.get());
  bluetooth->setSimulatedInPlaceHandler(nullptr);
  host.reset();
  bluetooth.reset();
  devices.reset();
  kit::BLEBackend::setDefaultBackend(nullptr);
  kit::LocalNotificationScheduler::shared()->setPresenter(nullptr);
  // Shared objects go in a known order while everything they reach still exists.
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  if (status == 0 && pictured) std::printf("kestova: the first screen is in %s\n", picture.c_str());
  return status;
}
