#pragma once
// The value boards of the review screens: small containers of labels laid
// out in the nib "FirstBoardDataDisplayView" (one, two or three items side
// by side). The screens set the titles once and write the values each time
// a record is shown; the outlets only point into the board's own views.
#include <functional>
#include <memory>

#include "kit/controllers/nib.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/view.h"

class KSHistoryReviewItemBaseView : public kit::View, public kit::NibConnectable {
 public:
  using NextPageButtonBlock = std::function<void()>;

  // Kept for whoever sets it; nothing calls it.
  const NextPageButtonBlock& nextPageButtonBlock() const { return nextPageButtonBlock_; }
  void setNextPageButtonBlock(NextPageButtonBlock block) { nextPageButtonBlock_ = std::move(block); }

  // The board at `position` of the nib "FirstBoardDataDisplayView", loaded
  // with `owner` as its owner: 0 three items, 1 two items, 2 one item, 3 the
  // body-composition board. Each call makes new views.
  static kit::ViewPtr loadBoardAtPosition(const std::shared_ptr<kit::Object>& owner, size_t position);
  // Lets the nib name the board classes.
  static void registerClasses();

 private:
  NextPageButtonBlock nextPageButtonBlock_;
};

class KSHistoryReviewOneItemDataView : public KSHistoryReviewItemBaseView {
 public:
  KSHistoryReviewOneItemDataView();
  std::shared_ptr<kit::Label> firstTitleLabel() const { return firstTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> firstValueLabel() const { return firstValueLabel_.lock(); }
  std::shared_ptr<kit::Button> indicatorButton() const { return indicatorButton_.lock(); }
  std::shared_ptr<kit::ImageView> indicatorImageView() const { return indicatorImageView_.lock(); }

 private:
  std::weak_ptr<kit::Label> firstTitleLabel_, firstValueLabel_;
  std::weak_ptr<kit::Button> indicatorButton_;
  std::weak_ptr<kit::ImageView> indicatorImageView_;
};

class KSHistoryReviewTwoItemDataView : public KSHistoryReviewItemBaseView {
 public:
  KSHistoryReviewTwoItemDataView();
  std::shared_ptr<kit::Label> firstTitleLabel() const { return firstTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> secondTitleLabel() const { return secondTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> firstValueLabel() const { return firstValueLabel_.lock(); }
  std::shared_ptr<kit::Label> secondValueLabel() const { return secondValueLabel_.lock(); }
  std::shared_ptr<kit::Button> indicatorButton() const { return indicatorButton_.lock(); }
  std::shared_ptr<kit::ImageView> indicatorImageView() const { return indicatorImageView_.lock(); }

 private:
  std::weak_ptr<kit::Label> firstTitleLabel_, secondTitleLabel_, firstValueLabel_, secondValueLabel_;
  std::weak_ptr<kit::Button> indicatorButton_;
  std::weak_ptr<kit::ImageView> indicatorImageView_;
};

class KSHistoryReviewThreeItemDataView : public KSHistoryReviewItemBaseView {
 public:
  KSHistoryReviewThreeItemDataView();
  std::shared_ptr<kit::Label> firstTitleLabel() const { return firstTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> secondTitleLabel() const { return secondTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> thirdTitleLabel() const { return thirdTitleLabel_.lock(); }
  std::shared_ptr<kit::Label> firstValueLabel() const { return firstValueLabel_.lock(); }
  std::shared_ptr<kit::Label> secondValueLabel() const { return secondValueLabel_.lock(); }
  std::shared_ptr<kit::Label> thirdValueLabel() const { return thirdValueLabel_.lock(); }

 private:
  std::weak_ptr<kit::Label> firstTitleLabel_, secondTitleLabel_, thirdTitleLabel_;
  std::weak_ptr<kit::Label> firstValueLabel_, secondValueLabel_, thirdValueLabel_;
};
