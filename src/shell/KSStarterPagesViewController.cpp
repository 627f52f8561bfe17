/*
 * Fills a paged scroll view with pictures side by side and puts the start button on the last one.
 * The button and the escape action both lead to startButtonAction, which dismisses the pages and
 * then runs the finished block. That block has to be set before the dismissal completes, or
 * nothing is called.
 */
#include "shell/KSStarterPagesViewController.h"

#include <cfloat>
#include <cmath>

#include "core/KSAppDelegateInterface.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/views/image_view.h"
#include "kit/views/window.h"
#include "ui/UIView+ViewDraw.h"

namespace {

// The tolerance is so small that only a height of 568 passes; this picks both the picture set and
// the button's height on the page.
bool isFourInchScreen() { return std::fabs(kit::Screen::mainScreen()->bounds().height() - 568) < DBL_EPSILON; }

}  // namespace

void KSStarterPagesViewController::loadView() {
  kit::ViewController::loadView();
  view()->setBackgroundColor(kit::Color::whiteColor());
  view()->addSubview(mainScrollView());
  // Escape is the way out the pages offer: "立即体验", on whichever page,
  // at the first start as when they are shown again from 关于我们.
  setOwnActions({[weak = weakAs<KSStarterPagesViewController>()] {
                   if (auto self = weak.lock()) self->startButtonAction();
                 },
                 {}});
}

std::shared_ptr<kit::ScrollView> KSStarterPagesViewController::mainScrollView() {
  if (mainScrollView_) return mainScrollView_;
  const double width = kit::Screen::mainScreen()->bounds().width();
  const double height = view()->frame().height();
  mainScrollView_ = std::make_shared<kit::ScrollView>(kit::Rect{0, 0, width, height});
  mainScrollView_->setBackgroundColor(kit::Color::clearColor());
  // Five pages on a screen 320 wide give a content width of 1600. The height equals the frame's,
  // so the pages move sideways only.
  mainScrollView_->setContentSize({kPageCount * width, mainScrollView_->frame().height()});
  mainScrollView_->setPagingEnabled(true);
  mainScrollView_->setBounces(false);
  mainScrollView_->setShowsHorizontalScrollIndicator(false);
  const char* pattern = isFourInchScreen() ? "starter_page-568h_" : "starter_page_";
  for (int i = 0; i < kPageCount; ++i) {
    auto page = std::make_shared<kit::ImageView>(kit::Image::imageNamed(pattern + std::to_string(i)));
    page->setFrame({0, 0, mainScrollView_->frame().width(), mainScrollView_->frame().height()});
    page->setContentMode(kit::ContentMode::ScaleAspectFit);
    page->setUserInteractionEnabled(true);
    // The first frame gives the page its size, and this one uses that width to move it into place:
    // with 320 per page, page 2 starts at 640.
    page->setFrame({i * page->frame().width(), 0, page->frame().width(), page->frame().height()});
    mainScrollView_->addSubview(page);
    if (i == kPageCount - 1) {
      auto button = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
          {0, 0}, weakAs<kit::Object>(), "立即体验",
          [weak = weakAs<KSStarterPagesViewController>()](kit::Control&) {
            if (auto self = weak.lock()) self->startButtonAction();
          },
          "login_login_btn_n", "login_login_btn_n", "", [](const std::shared_ptr<kit::Button>&) {});
      // The centre is in the page's own coordinates, because the button is added to the last
      // picture and scrolls with it.
      button->setCenter({page->frame().width() / 2, isFourInchScreen() ? 510.0 : 422.0});
      page->addSubview(button);
    }
  }
  return mainScrollView_;
}

void KSStarterPagesViewController::startButtonAction() {
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  // Without a delegate there is nothing to dismiss through, so the pages stay and the finished
  // block is not run.
  if (!delegate) return;
  // The dismissal keeps the pages until it completes: the tab bar controller
  // lets them go when they leave the screen, and start-up waits for the block.
  auto self = sharedAs<KSStarterPagesViewController>();
  delegate->tabBarController()->dismissViewControllerAnimated(false, [self] {
    // Calling an empty std::function throws, so a missing block is skipped.
    if (self->finishedBlock_) self->finishedBlock_();
  });
}
