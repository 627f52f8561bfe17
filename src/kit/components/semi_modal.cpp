/*
 * Slides a controller's view up over a snapshot of the presenter's outermost container, and takes
 * both away again. Each presentation is a Sheet record held in one shared list, which is what
 * refuses a second sheet for the same presenter and what a dismissal searches. A tap on the
 * closer, the block handed to the presenter and a dismissal call all end in close(), which
 * animates out and then unwinds the containment, the views and the record. The record must outlive
 * the closing animation, so it leaves the list only in that animation's completion.
 */
#include "kit/components/semi_modal.h"

#include <algorithm>
#include <vector>

#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/thread_check.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"

namespace kit {

namespace {

struct Sheet {
  std::weak_ptr<ViewController> presenter;
  ViewControllerPtr controller;
  ViewPtr overlay, screenshot, closer;
  SemiModalOptions options;
  SemiModal::Block dismissBlock;
  bool closing = false;
};

// The sheets on screen; reset with the other shared instances.
struct Sheets : Object {
  // These are the lasting strong references to the sheets; the closer's handler and the
  // presenter's close block hold weak ones and do nothing once a sheet is erased here.
  std::vector<std::shared_ptr<Sheet>> open;

  static std::shared_ptr<Sheets> shared() { return SharedInstance<Sheets>::get(); }
  std::shared_ptr<Sheet> of(const ViewController* presenter) {
    for (auto& s : open)
      if (s->presenter.lock().get() == presenter) return s;
    return nullptr;
  }
};

// Every way of closing comes through here. The closing flag is set first, so a second tap during
// the animation returns at once and the dismiss block cannot run twice.
void close(const std::shared_ptr<Sheet>& sheet) {
  if (sheet->closing) return;
  sheet->closing = true;
  // The presenter may be gone or have another sheet controller by now, so its entry is touched
  // only while it still names this one. Setting it again without a block drops the one that closes
  // the sheet.
  if (auto presenter = sheet->presenter.lock(); presenter && presenter->sheetViewController() == sheet->controller)
    presenter->setSheetViewController(sheet->controller);
  auto sheetView = sheet->controller->view();
  Rect target = sheet->overlay->bounds();
  View::animateWithDuration(
      sheet->options.animationDuration,
      [&] {
        // Moves the sheet's top to the overlay's bottom edge: with an overlay 800 high and the
        // sheet at y 500, the offset is 300 and it ends at y 800, just out of sight.
        sheetView->setFrame(sheetView->frame().offsetBy(0, target.maxY() - sheetView->frame().y()));
        sheet->screenshot->setTransform(AffineTransform::identity());
        sheet->screenshot->setAlpha(1);
      },
      [sheet](bool) {
        sheet->controller->willMoveToParentViewController(nullptr);
        sheet->controller->view()->removeFromSuperview();
        sheet->controller->removeFromParentViewController();
        sheet->overlay->removeFromSuperview();
        if (auto presenter = sheet->presenter.lock();
            presenter && presenter->sheetViewController() == sheet->controller)
          presenter->setSheetViewController(nullptr, {});
        // The record goes before the dismiss block runs, so that block can present a new sheet
        // from the same presenter. The captured pointer keeps this sheet alive until the lambda is
        // done.
        auto& open = Sheets::shared()->open;
        open.erase(std::remove(open.begin(), open.end(), sheet), open.end());
        if (auto block = std::move(sheet->dismissBlock)) block();
      });
}

}  // namespace

bool SemiModal::presentSemiViewController(const ViewControllerPtr& presenter, const ViewControllerPtr& controller,
                                          const SemiModalOptions& options, Block completion, Block dismissBlock) {
  KS_ASSERT_MAIN_QUEUE();
  if (!presenter || !controller || Sheets::shared()->of(presenter.get())) return false;
  // Climbs to the outermost parent so the overlay also covers any container around the presenter,
  // such as its bars.
  auto outer = presenter;
  while (auto parent = outer->parentViewController()) outer = parent;
  auto target = outer->view();
  if (!target->window()) return false;

  auto sheet = std::make_shared<Sheet>();
  sheet->presenter = presenter;
  sheet->controller = controller;
  sheet->options = options;
  sheet->dismissBlock = std::move(dismissBlock);

  Rect bounds = target->bounds();
  sheet->overlay = std::make_shared<View>(bounds);
  sheet->overlay->setBackgroundColor(Color::blackColor());
  auto screenshot = std::make_shared<ImageView>(bounds);
  // The picture is taken before the overlay joins the target; later it would show the overlay
  // itself.
  screenshot->setImage(snapshotView(*target));
  sheet->screenshot = screenshot;
  sheet->overlay->addSubview(screenshot);
  auto closer = Button::buttonWithType(ButtonType::Custom);
  closer->setFrame(bounds);
  // The sheet owns the overlay, which owns the closer; a strong capture in its handler would form
  // a cycle and keep them all alive.
  std::weak_ptr<Sheet> weak = sheet;
  closer->addTarget(
      {},
      [weak](Control&) {
        if (auto s = weak.lock()) close(s);
      },
      ControlEventTouchUpInside);
  sheet->closer = closer;
  sheet->overlay->addSubview(closer);
  target->addSubview(sheet->overlay);

  if (auto nav = std::dynamic_pointer_cast<NavigationController>(controller)) nav->setStatusBarSpace(0);
  presenter->addChildViewController(controller);
  auto view = controller->view();
  Size size = view->frame().size;
  // A view missing either dimension gets both replaced: in bounds of 1000 by 800 it becomes 1000
  // by 400.
  if (size.width <= 0 || size.height <= 0) size = {bounds.width(), bounds.height() / 2};
  // Starts just below the bottom edge, centred: a 400 wide view in bounds 1000 wide stands at x
  // 300. The animation then lifts it by exactly its height.
  view->setFrame({bounds.midX() - size.width / 2, bounds.maxY(), size.width, size.height});
  view->layer()->setShadowColor(Color::blackColor());
  view->layer()->setShadowOpacity(options.shadowOpacity);
  view->layer()->setShadowRadius(8);
  view->layer()->setShadowOffset({0, -3});
  target->addSubview(view);
  Sheets::shared()->open.push_back(sheet);
  // Keys reach the sheet before the screens it covers; Escape closes it as a
  // tap above it does.
  presenter->setSheetViewController(controller, [weak] {
    if (auto s = weak.lock()) close(s);
  });

  // The first block captures locals by reference, so it has to run before this call returns. The
  // completion outlives the call and therefore holds its own copies, with the presenter weak.
  View::animateWithDuration(
      options.animationDuration,
      [&] {
        view->setFrame(view->frame().offsetBy(0, -size.height));
        if (options.pushParentBack) {
          screenshot->setTransform(AffineTransform::makeScale(options.parentScale, options.parentScale));
          screenshot->setAlpha(options.parentAlpha);
        }
      },
      [controller, presenter = std::weak_ptr<ViewController>(presenter), completion = std::move(completion)](bool) {
        if (auto p = presenter.lock()) controller->didMoveToParentViewController(p.get());
        if (completion) completion();
      });
  return true;
}

bool SemiModal::dismissSemiModalView(const ViewControllerPtr& from) {
  KS_ASSERT_MAIN_QUEUE();
  auto sheets = Sheets::shared();
  // Starts at the controller itself, then tries its parents, so both a presenter and anything
  // inside its sheet find it. With nested sheets the nearest one is taken, and if that is already
  // closing the search stops there instead of closing an outer one.
  for (auto vc = from; vc; vc = vc->parentViewController()) {
    if (auto sheet = sheets->of(vc.get())) {
      if (sheet->closing) return false;
      close(sheet);
      return true;
    }
  }
  return false;
}

ViewControllerPtr SemiModal::presentedSemiViewController(const ViewControllerPtr& presenter) {
  auto sheet = Sheets::shared()->of(presenter.get());
  return sheet ? sheet->controller : nullptr;
}

}  // namespace kit
