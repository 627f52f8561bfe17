#pragma once
// Starts the application as the options say: data root, service host,
// screen, and the host that runs it (a desktop window, or none).
#include <memory>
#include <string>

#include "app/KSProgramOptions.h"

namespace kit {
struct BusAddresses;
class SDLHost;
}  // namespace kit

// Every class the application makes by name; each subsystem adds its own.
// Called once at start-up, before any screen: screens do not register the
// classes they make by name.
void KSRegisterApplicationClasses();

// Sets up the run from the options and runs the application; the exit
// status. The program's own connections reach the desktop's buses at
// `buses`, read before the process's first thread started.
int KSRunProgram(const KSProgramOptions& options, const kit::BusAddresses& buses);

// The program's window (SDL was kept off the desktop's buses before the
// first thread started: kit::SDLHost::keepOffDesktopBuses). Nothing, with
// the reason, when no window can be opened.
std::unique_ptr<kit::SDLHost> KSOpenProgramWindow(const std::string& title, std::string* error);
