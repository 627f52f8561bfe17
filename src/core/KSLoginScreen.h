#pragma once
// The login screen, as the member's login gate presents it. The login screen
// defines it; the screen signs the member in through the member's record, so
// the record names no more of the screen than this.
#include <functional>
#include <memory>

namespace kit {
class ViewController;
}

// A new login screen that hands `result` whether the member signed in.
std::shared_ptr<kit::ViewController> KSMakeLoginScreen(std::function<void(bool authorized)> result);
