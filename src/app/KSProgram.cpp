#include "app/KSProgram.h"

#include <cstdio>

#include "content/KSHealthDoctorTableViewController.h"
#include "core/KSAppConfiguration.h"
#include "kit/app/application_main.h"
#include "kit/app/headless_host.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/window.h"
#include "shell/KSAppDelegate.h"

void KSRegisterApplicationClasses() {
  KSAppDelegate::registerClass();
  KSHealthDoctorTableViewController::registerClass();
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

  std::filesystem::path picture = options.picture;
  if (!options.headless) {
    std::fprintf(stderr, "kestova: this build has no desktop window yet; writing a picture instead\n");
    picture = "kestova.png";
  }
  kit::HeadlessHost host({picture});
  const int status = kit::ApplicationMain(host, std::nullopt, "KSAppDelegate");
  // Shared objects go in a known order while everything they reach still exists.
  kit::RunLoop::main().reset();
  kit::resetSharedInstances();
  if (status == 0) std::printf("kestova: the first screen is in %s\n", picture.c_str());
  return status;
}
