// The login gate of member-only actions.
#include "core/KSAppDelegateInterface.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginViewController.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/net/reachability.h"

void KSUserModel::operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished,
                                                    bool shouldCheckReachbilityFirstly) {
  operationAuthorizeWithFinishBlock(std::move(finished), nullptr, shouldCheckReachbilityFirstly);
}

void KSUserModel::operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished, const std::shared_ptr<kit::View>&,
                                                    bool shouldCheckReachbilityFirstly) {
  if (shouldCheckReachbilityFirstly) {
    // An undetermined status counts as unreachable.
    auto reachability = KSNetController::sharedInstance()->serverReachablility();
    if (!reachability || !reachability->isReachable()) {
      if (finished) finished(false);
      return;
    }
  }
  if (!isCurrentUserValid()) {
    presentModalLoginViewControllerWithFinishedBlock(std::move(finished));
    return;
  }
  if (finished) finished(true);
}

void KSUserModel::presentModalLoginViewControllerWithFinishedBlock(AuthorizeFinishBlock finished) {
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  auto login = KSLoginViewController::initWithResultBlock(finished);
  auto navigation = std::make_shared<KSLoginNavigationController>(login);
  if (delegate) navigation->setDelegate(std::static_pointer_cast<kit::NavigationControllerDelegate>(delegate));
  // A refused presentation would leave the asking action waiting for ever.
  if (!tabs || !tabs->presentViewController(navigation, true, [] {})) {
    if (finished) finished(false);
  }
}
