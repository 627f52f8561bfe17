#pragma once
// The semi-modal sheet: a controller's view slides up from the bottom over
// the screen of the controller that presents it, while that screen (a
// picture of it) steps back, shrunk and dimmed. A tap above the sheet
// closes it; so does a dismissal sent from any controller inside the sheet,
// which walks up its parents to the presenter. The dismiss block runs on
// every close, however it happens. Main thread only.
#include <functional>
#include <memory>

#include "kit/controllers/view_controller.h"

namespace kit {

struct SemiModalOptions {
  bool pushParentBack = true;
  double animationDuration = 0.5;  // seconds, in and out
  double shadowOpacity = 0.8;      // of the sheet's shadow
  double parentScale = 0.8;        // the screen behind, when pushed back
  double parentAlpha = 0.5;        // the screen behind, when pushed back
};

class SemiModal {
 public:
  using Block = std::function<void()>;

  // The sheet keeps the size its view has (its full width and half the
  // screen when it has none), centred at the bottom of the presenter's
  // outermost container. The controller becomes the presenter's child. A
  // navigation controller shown this way leaves no room for a status bar.
  // Refused (false) while the presenter shows a sheet already, or when its
  // screen is in no window.
  static bool presentSemiViewController(const ViewControllerPtr& presenter, const ViewControllerPtr& controller,
                                        const SemiModalOptions& options = {}, Block completion = {},
                                        Block dismissBlock = {});
  // Closes the sheet `from` is in (or that `from` presents), animated; false
  // when there is none or it is already closing.
  static bool dismissSemiModalView(const ViewControllerPtr& from);
  // The sheet's controller the presenter shows, if any (also while closing).
  static ViewControllerPtr presentedSemiViewController(const ViewControllerPtr& presenter);
};

}  // namespace kit
