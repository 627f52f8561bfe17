#pragma once
// The entry point's one call: makes the application object (the principal
// class, kit::Application when none is named) and its delegate by class
// name through the class registry, and hands both to the host, whose run
// answers the exit status.
#include <optional>
#include <string>

#include "kit/app/window_host.h"
#include "kit/foundation/value.h"

namespace kit {

// 1 without running when a class is unknown or is not an application, or
// not an application delegate.
int ApplicationMain(WindowHost& host, const std::optional<std::string>& principalClassName,
                    const std::string& delegateClassName, const Value& launchOptions = Value::object());

}  // namespace kit
