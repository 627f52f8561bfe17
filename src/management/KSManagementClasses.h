#pragma once
// Makes the health-management classes known to the class registry by
// name: the home (which other subsystems make by name), its title view and
// the nib cells. Safe to call more than once.
void KSRegisterManagementClasses();
