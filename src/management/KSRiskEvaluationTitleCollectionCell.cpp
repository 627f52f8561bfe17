/*
 * Shows one menu title through a button that fills the cell and follows its size. The cell's
 * selected state is passed on to the button, which picks its colour from it.
 */
#include "management/KSRiskEvaluationTitleCollectionCell.h"

#include "kit/graphics/font.h"

KSRiskEvaluationTitleCollectionCell::KSRiskEvaluationTitleCollectionCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  auto button = titleButton();
  button->setFrame(bounds());
  button->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
  // The content view: the cell itself cannot take subviews before it is owned.
  contentView()->addSubview(button);
  setBackgroundColor(kit::Color::clearColor());
}

const kit::ButtonPtr& KSRiskEvaluationTitleCollectionCell::titleButton() {
  if (!titleButton_) {
    titleButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
    titleButton_->titleLabel()->setFont(kit::Font::systemFontOfSize(17));
    titleButton_->setTitleColor(kit::Color::whiteColor(), kit::ControlStateNormal);
    titleButton_->setTitleColor(kit::Color::rgba(110 / 255.0, 217 / 255.0, 82 / 255.0), kit::ControlStateSelected);
    titleButton_->setBackgroundColor(kit::Color::clearColor());
    // A button that took touches would keep the tap from the collection view, and
    // didSelectItemAtIndexPath would not run.
    titleButton_->setUserInteractionEnabled(false);
  }
  return titleButton_;
}

void KSRiskEvaluationTitleCollectionCell::setSelected(bool selected) {
  kit::CollectionViewCell::setSelected(selected);
  titleButton()->setSelected(selected);
  // Colours are registered per control state, but the label has a single font, so it must be
  // swapped by hand on each change.
  titleButton()->titleLabel()->setFont(selected ? kit::Font::boldSystemFontOfSize(17)
                                                : kit::Font::systemFontOfSize(17));
}
