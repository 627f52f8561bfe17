#include "app/KSProgram.h"

#include <cstdio>
#include <memory>
#include <string>

#include "content/KSHealthDoctorTableViewController.h"
#include "content/KSNewsFeedsViewController.h"
#include "core/KSAppConfiguration.h"
#include "kit/app/application_main.h"
#include "kit/app/headless_host.h"
#include "kit/app/sdl_host.h"
#include "kit/devices/bluetooth/simulated_backend.h"
#include "kit/devices/location/location_manager.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/timer.h"
#include "kit/views/window.h"
#include "management/KSInterventionMethodViewController.h"
#include "management/KSManagementClasses.h"
#include "management/KSReportClasses.h"
#include "measurement/KSMeasurementClasses.h"
#include "profile/KSProfileClasses.h"
#include "reminders/KSLocalRemindDisplayViewController.h"
#include "reminders/KSLocationSelfViewController.h"
#include "reminders/KSSynchronRemindListVC.h"
#include "shell/KSAppDelegate.h"
#include "simulators/instruments_in_range.h"

namespace {

std::string windowTitle() {
  const kit::Value name = kit::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName");
  return name.is_string() ? name.get<std::string>() : "Kestova";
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
}

int KSRunProgram(const KSProgramOptions& options) {
  if (options.dataRoot) kit::paths::setDataRoot(*options.dataRoot);
  if (!kit::paths::ensureFolder(kit::paths::dataRoot())) {
    std::fprintf(stderr, "kestova: cannot use the data folder %s\n", kit::paths::dataRoot().c_str());
    return 1;
  }
  if (options.host) KSAppConfiguration::setServiceHost(*options.host);
  kit::Screen::mainScreen()->setBounds({0, 0, 320, options.screenHeight});
  KSRegisterApplicationClasses();

  // No radio here: the Bluetooth the application sees has one simulated
  // instrument of each family in range.
  auto radio = std::make_shared<kit::SimulatedBLEBackend>();
  kit::BLEBackend::setDefaultBackend(radio);
  auto instruments = std::make_unique<simulators::InstrumentsInRange>(
      radio, simulators::InstrumentsInRange::readingsFile(kit::paths::dataRoot()));
  if (const auto& error = instruments->readingsError()) std::fprintf(stderr, "kestova: %s\n", error->c_str());

  // No satellite fix either: the position is the one place below, offered
  // every few seconds to whoever is asking (a screen waiting for its first
  // fix), spaced so that start-up still settles.
  auto places = std::make_shared<kit::SimulatedLocationBackend>();
  kit::LocationManager::setBackend(places);
  auto fix = kit::Timer::scheduledTimer(3, true, [places](kit::Timer&) {
    kit::Location here;
    here.latitude = 30.274085;  // 武林广场, Hangzhou: in the places table
    here.longitude = 120.15507;
    here.horizontalAccuracy = 65;
    here.timestamp = kit::Date::now();
    places->sendLocation(here);
  });

  std::filesystem::path picture = options.picture;
  std::unique_ptr<kit::WindowHost> host;
  if (!options.headless) {
    auto window = std::make_unique<kit::SDLHost>(kit::SDLHost::Options{windowTitle()});
    std::string error;
    if (window->open(&error)) {
      host = std::move(window);
    } else {
      std::fprintf(stderr, "kestova: no window (%s); starting headless instead\n", error.c_str());
      picture = "kestova.png";
    }
  }
  if (!host) host = std::make_unique<kit::HeadlessHost>(kit::HeadlessHost::Options{picture});
  const int status = kit::ApplicationMain(*host, std::nullopt, "KSAppDelegate");
  const bool pictured = !picture.empty() && dynamic_cast<kit::HeadlessHost*>(host.get());
  host.reset();
  instruments.reset();
  fix->invalidate();
  kit::LocationManager::setBackend(nullptr);
  kit::BLEBackend::setDefaultBackend(nullptr);
  // Shared objects go in a known order while everything they reach still exists.
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  if (status == 0 && pictured) std::printf("kestova: the first screen is in %s\n", picture.c_str());
  return status;
}
