#pragma once
// Registers the measuring screens under their class names, so the
// check-item container and the intervention screens make them by name, and
// the views their nibs name.
void KSRegisterCheckScreenClasses();
