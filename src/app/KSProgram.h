#pragma once
// Starts the application as the options say: data root, service host,
// screen, and the host that runs it (a desktop window, or none).
#include <memory>
#include <string>

#include "app/KSProgramOptions.h"

namespace kit {
class DBusConnection;
class SDLHost;
}  // namespace kit

// Every class the application makes by name; each subsystem adds its own.
// Called once at start-up, before any screen: screens do not register the
// classes they make by name.
void KSRegisterApplicationClasses();

// Sets up the run from the options and runs the application; the exit status.
int KSRunProgram(const KSProgramOptions& options);

// The program's window, opened with SDL kept from the buses its video set-up
// would wait on without a bound: the system bus, and the session bus unless
// `session` has answered by then (waiting at most kSessionBusWait). Nothing,
// with the reason, when no window can be opened.
inline constexpr double kSessionBusWait = 0.05;
std::unique_ptr<kit::SDLHost> KSOpenProgramWindow(const std::string& title, const kit::DBusConnection& session,
                                                  std::string* error);
