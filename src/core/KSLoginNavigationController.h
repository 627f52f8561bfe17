#pragma once
// The container of the modal sign-in flow: the login screen is its root;
// registration and password recovery are pushed onto it. It adds nothing to
// the platform's navigation controller.
#include "kit/controllers/navigation_controller.h"

class KSLoginNavigationController : public kit::NavigationController {
 public:
  using kit::NavigationController::NavigationController;
};
