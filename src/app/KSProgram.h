#pragma once
// Starts the application as the options say: data root, service host,
// screen, and the host that runs it (a desktop window, or none).
#include "app/KSProgramOptions.h"

// Every class the application makes by name; each subsystem adds its own.
void KSRegisterApplicationClasses();

// Sets up the run from the options and runs the application; the exit status.
int KSRunProgram(const KSProgramOptions& options);
