#include "management/KSLivingHabitInfoViews.h"

#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "management/KSReportScreenSupport.h"

KSLivingHabitTableViewHeaderView::KSLivingHabitTableViewHeaderView(const kit::Rect& frame) : kit::View(frame) {
  bindOutlet("bgImageView", bgImageView_);
  bindOutlet("infoView", infoView_);
  bindOutlet("currentStyleScoreLabel", currentStyleScoreLabel_);
}

// Puts the bad image in the normal state and the good one in the highlighted state, so
// setScoreText can switch between them with a single flag.
void KSLivingHabitTableViewHeaderView::awakeFromNib() {
  auto image = bgImageView();
  if (!image) return;
  // The insets mirror each other: the bad image keeps 56 points unstretched on its left, the good
  // one on its right.
  if (auto bad = kit::Image::imageNamed("living_habit_Indicator_bad"))
    image->setImage(bad->resizableImageWithCapInsets({10, 56, 37, 10}));
  if (auto good = kit::Image::imageNamed("living_habit_Indicator_good"))
    image->setHighlightedImage(good->resizableImageWithCapInsets({10, 10, 37, 56}));
}

void KSLivingHabitTableViewHeaderView::setScoreText(const std::string& text) {
  auto label = currentStyleScoreLabel();
  if (!label) return;
  label->setText(text);
  // The number is read back from the label's text, which the screen passes with the unit "分"
  // attached.
  const double v = kit::doubleOfText(label->text());
  bool good = false;
  double x = 23;
  // Four bands, where 40 still belongs to the lowest but 60 and 80 start the next one. So 40 gives
  // x 23 and bad, 59 gives 103 and bad, 60 gives 73 and good, 80 gives 148 and good.
  if (v <= 40) x = 23;
  else if (v < 60) x = 103;
  else if (v < 80) good = true, x = 73;
  else good = true, x = 148;
  if (auto image = bgImageView()) image->setHighlighted(good);
  std::weak_ptr<KSLivingHabitTableViewHeaderView> weak = sharedAs<KSLivingHabitTableViewHeaderView>();
  // Just the move is delayed; text and image change at once. The weak reference lets the header go
  // away in the meantime.
  kit::dispatchMainAfter(kIndicatorDelay, [weak, x] {
    auto self = weak.lock();
    if (!self) return;
    if (auto image = self->bgImageView())
      image->setFrame({x, image->frame().y(), image->frame().width(), image->frame().height()});
    // The info view follows the indicator 8 points further right, so the two must be moved
    // together.
    if (auto info = self->infoView())
      info->setFrame({x + 8, info->frame().y(), info->frame().width(), info->frame().height()});
  });
}

KSLivingHabitSectionOneHeaderView::KSLivingHabitSectionOneHeaderView(const kit::Rect& frame) : kit::View(frame) {
  bindOutlet("scoreButton", scoreButton_);
  bindOutlet("improveButton", improveButton_);
  bindAction("scoreButtonDidAction:", [this](kit::Object* sender) {
    // A sender that is not a button is ignored, because the handlers need the button to point the
    // bubble at and to retitle.
    if (auto* button = dynamic_cast<kit::Button*>(sender)) scoreButtonDidAction(*button);
  });
  bindAction("improveButtonAction:", [this](kit::Object* sender) {
    if (auto* button = dynamic_cast<kit::Button*>(sender)) improveButtonAction(*button);
  });
}

void KSLivingHabitSectionOneHeaderView::awakeFromNib() {
  // The drop-down arrows sit right after the titles.
  if (auto b = scoreButton()) KSReportScreenSupport::placeImageAfterTitle(*b, 2);
  if (auto b = improveButton()) KSReportScreenSupport::placeImageAfterTitle(*b, 2);
}

void KSLivingHabitSectionOneHeaderView::scoreButtonDidAction(kit::Button& button) {
  // Calls a copy, so the running handler stays intact even if the member is replaced during the
  // call. Without a handler the tap does nothing.
  if (auto handler = didScoreShowTypeChangedHandler) handler(button);
}

void KSLivingHabitSectionOneHeaderView::improveButtonAction(kit::Button& button) {
  if (auto handler = didImproveValueChangedHandler) handler(button);
}

KSLivingHabitSectionTwoHeaderView::KSLivingHabitSectionTwoHeaderView(const kit::Rect& frame) : kit::View(frame) {
  bindOutlet("physiologyAgeLabel", physiologyAgeLabel_);
}

KSLivingHabitHealthStyleCell::KSLivingHabitHealthStyleCell(const kit::Rect& frame) : kit::TableViewCell(frame) {
  bindOutlet("factorNameLabel", factorNameLabel_);
  bindOutlet("currentValueLabel", currentValueLabel_);
  bindOutlet("referenceValueLabel", referenceValueLabel_);
  bindOutlet("scoreLabel", scoreLabel_);
  bindOutlet("changedValueLabel", changedValueLabel_);
}

// Fills the fixed labels when the model object changes, but the two switchable columns on each
// call. After a switch the table passes the same object again with a new show type, and returning
// early for it would leave the old column on screen. A null model leaves the previous texts
// standing.
void KSLivingHabitHealthStyleCell::setFactorModel(const std::shared_ptr<KSLivingHabitFactorItemModel>& model) {
  if (model != factorModel_) {
    factorModel_ = model;
    if (!model) return;
    if (auto l = factorNameLabel()) l->setText(model->factorName.value_or(""));
    if (auto l = currentValueLabel()) l->setText(model->currentSituation.value_or(""));
    if (auto l = referenceValueLabel()) l->setText(model->referenceValue.value_or(""));
  }
  if (!factorModel_) return;
  const auto& m = *factorModel_;
  // A type outside the known values leaves the label as it is.
  if (auto l = scoreLabel()) {
    if (m.scoreShowType == 1) l->setText(m.previousScore.value_or(""));
    else if (m.scoreShowType == 0) l->setText(m.currentScore.value_or(""));
  }
  if (auto l = changedValueLabel()) {
    if (m.improveShowType == 0) l->setText(m.immediateImproved.value_or(""));
    else if (m.improveShowType == 1) l->setText(m.continueImproved.value_or(""));
    else if (m.improveShowType == 2) l->setText(m.keepStay.value_or(""));
  }
}

KSLivingHabitHealthAgeCell::KSLivingHabitHealthAgeCell(const kit::Rect& frame) : kit::TableViewCell(frame) {
  bindOutlet("mainContentLabel", mainContentLabel_);
  bindOutlet("backgroundDecoratorView", backgroundDecoratorView_);
}

void KSLivingHabitHealthAgeCell::awakeFromNib() {
  if (auto decorator = backgroundDecoratorView()) {
    decorator->layer()->setBorderWidth(1);
    decorator->layer()->setBorderColor(KSReportScreenSupport::rgb(147, 147, 147));
  }
}

void KSLivingHabitHealthAgeCell::layoutSubviews() {
  kit::TableViewCell::layoutSubviews();
  const kit::Rect b = contentView()->bounds();
  // Box and text are inset by different amounts: with a content height of 55 the box is 51 high
  // from y 2 and the label 41 high from y 7. The lower bound of 0 keeps very small rows from
  // giving negative heights.
  if (auto decorator = backgroundDecoratorView()) decorator->setFrame({0, 2, b.width(), std::max(0.0, b.height() - 4)});
  if (auto label = mainContentLabel()) label->setFrame({6, 7, b.width() - 12, std::max(0.0, b.height() - 14)});
}
