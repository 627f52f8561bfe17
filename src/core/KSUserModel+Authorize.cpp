// The login gate of member-only actions.
#include "core/KSAppDelegateInterface.h"
#include "core/KSLoginNavigationController.h"
#include "core/KSLoginScreen.h"
#include "core/KSNetController.h"
#include "core/KSUserModel.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/net/reachability.h"
#include "kit/runtime/thread_check.h"

void KSUserModel::operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished, bool shouldCheckReachbilityFirstly) {
  operationAuthorizeWithFinishBlock(std::move(finished), nullptr, shouldCheckReachbilityFirstly);
}

void KSUserModel::operationAuthorizeWithFinishBlock(AuthorizeFinishBlock finished, const std::shared_ptr<kit::View>&,
                                                    bool shouldCheckReachbilityFirstly) {
  KS_ASSERT_MAIN_QUEUE();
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
  KS_ASSERT_MAIN_QUEUE();
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  auto login = KSMakeLoginScreen(finished);
  auto navigation = std::make_shared<KSLoginNavigationController>(login);
  if (delegate) navigation->setDelegate(std::static_pointer_cast<kit::NavigationControllerDelegate>(delegate));
  // The login goes over whatever the tab bar already presents (an action of
  // a modal screen asks too): kit, as the platform, refuses a second
  // presentation from one controller.
  kit::ViewControllerPtr presenter = tabs;
  while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
  // One login at a time: a request while it is open is refused at once, as is
  // a refused presentation (either would leave the action waiting for ever).
  if (!presenter || std::dynamic_pointer_cast<KSLoginNavigationController>(presenter) ||
      !presenter->presentViewController(navigation, true, [] {})) {
    if (finished) finished(false);
  }
}
