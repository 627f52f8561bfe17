#pragma once
// Screens of other subsystems the management screens open or hold, made
// by class name through the class registry. A name nobody has registered
// yet gets a plain screen standing in for it that answers that name.
#include <memory>
#include <string>

#include "kit/controllers/view_controller.h"
#include "kit/foundation/value.h"

kit::ViewControllerPtr KSManagementScreenNamed(const std::string& className,
                                               const kit::Value& entry = kit::Value::object());
