#pragma once
// Makes the measurement classes known to the class registry by name: the
// panels and views its nibs name, and the screens other subsystems make by
// name. Safe to call more than once.
void KSMeasurementRegisterClasses();
