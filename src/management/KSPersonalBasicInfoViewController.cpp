/*
 * Shows a personal health report in a collection view of six sections and fetches the newest one
 * when none is held. Moving to a parent starts the request or shows the held report; the paste
 * step then fills in the age, measures the three text sections and reloads. The data source
 * methods read the model together with two flags, one for the disease tab and one for the risk
 * value. A tap in a section header flips its flag on the main queue and reloads, so cells and
 * headers are rebuilt from the same state.
 */
#include "management/KSPersonalBasicInfoViewController.h"

#include "kit/components/progress_hud.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/text_view.h"
#include "management/KSPersonalBasicInfoViews.h"
#include "management/KSReportScreenSupport.h"
#include "ui/KSMainScreen.h"

using KSReportScreenSupport::rgb;

namespace {

// Used both for measuring and for filling the cells, so the heights fit exactly the text that is
// shown.
std::string lines(const std::optional<std::vector<std::string>>& texts) { return KSReportValues::joined(texts, "\n"); }

}  // namespace

const std::shared_ptr<KSPersonalInfoHeaderView>& KSPersonalBasicInfoViewController::titleHeaderView() {
  if (!titleHeaderView_) titleHeaderView_ = KSPersonalInfoHeaderView::loadFromNib(shared_from_this());
  return titleHeaderView_;
}

const std::shared_ptr<KSPersonalBasicInfoModel>& KSPersonalBasicInfoViewController::personalBasicModel() {
  if (!personalBasicModel_) personalBasicModel_ = std::make_shared<KSPersonalBasicInfoModel>();
  return personalBasicModel_;
}

// Builds the view on first use and keeps it. It takes a shared pointer to the controller, so it
// can't be called from the constructor or before a shared pointer owns the controller.
const std::shared_ptr<kit::CollectionView>& KSPersonalBasicInfoViewController::collectionView() {
  if (!collectionView_) {
    auto layout = std::make_shared<KSPersonalBasicCollectionViewLayout>();
    // A provisional frame below the title header; didMoveToParentViewController sets the final
    // one.
    auto cv = std::make_shared<kit::CollectionView>(
        kit::Rect{0, titleHeaderView()->frame().height(), KSMainScreen::width(), 100}, layout);
    auto self = sharedAs<KSPersonalBasicInfoViewController>();
    // Data source and delegate are weak because the controller owns the collection view; strong
    // references would keep both alive for good.
    cv->setDelegate(std::weak_ptr<kit::CollectionViewDelegate>(self));
    cv->setDataSource(std::weak_ptr<kit::CollectionViewDataSource>(self));
    cv->setBackgroundColor(kit::Color::whiteColor());
    using Made = std::shared_ptr<kit::CollectionReusableView>;
    // Cells built in code are registered by class, those that come from a nib through a maker.
    // Every identifier here must be the one cellForItemAtIndexPath asks for, with a cell type that
    // matches its cast.
    cv->registerClass<KSPersonalBasicInfoDiseaseStatueCell>(kDiseaseFactorReuseIdentifier);
    cv->registerClass<KSSmokeFactorCollectionViewCell>(kSmokeFactorReuseIdentifier);
    cv->registerClass<KSphysicalExerciseCollectionViewCell>(kPhysicalFactorReuseIdentifier);
    cv->registerCellMaker(kRiskFactorReuseIdentifier,
                          [](const std::string&) -> Made { return KSRiskFactorCollectionViewCell::loadFromNib(); });
    cv->registerCellMaker(kFoodFactorReuseIdentifier,
                          [](const std::string&) -> Made { return KSFoodFactorCollectionViewCell::loadFromNib(); });
    cv->registerCellMaker(kDoctorCommentReuserIdentifier,
                          [](const std::string&) -> Made { return KSPersonalInfoDoctorCommentCell::loadFromNib(); });
    // Sections 0 to 4 each have a header maker. Section 5 has none, which fits its zero header
    // size and the null returned for its header.
    const std::string header = kit::CollectionElementKindSectionHeader;
    cv->registerSupplementaryMaker(header, kDiseaseFactorReuseHeaderKey, [](const std::string&) -> Made {
      return KSPersonalBasicDiseaseHeaderView::loadFromNib();
    });
    cv->registerSupplementaryMaker(header, kRiskFactorReuseHeaderKey, [](const std::string&) -> Made {
      return KSPersonalBasicRiskFactorHeaderView::initWithFrame({});
    });
    cv->registerSupplementaryMaker(header, kFoodFactorReuseHeaderKey, [](const std::string&) -> Made {
      return KSPersonalBasicFoodRiskHeaderView::loadFromNib();
    });
    cv->registerSupplementaryMaker(header, kSmokeFactorReuseHeaderKey, [](const std::string&) -> Made {
      return KSPersonalBasicSmokFactorHeaderView::initWithFrame({});
    });
    cv->registerSupplementaryMaker(header, kPhysicalFactorReuseHeaderKey, [](const std::string&) -> Made {
      return KSPersonalBasicPhysicalFactorHeaderView::initWithFrame({});
    });
    collectionView_ = cv;
  }
  return collectionView_;
}

void KSPersonalBasicInfoViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  // Starting heights until the report has been measured. The two flags go back to the person's own
  // diseases and the current values, the same state in which the disease header wakes with its
  // personal tab selected.
  smokingStateCellHeight_ = 10;
  exerciseStateCellHeight_ = 10;
  doctorCommentCellHeight_ = 35;
  isShowPreviousValue_ = false;
  isShowSelfDisease_ = true;
  auto& header = titleHeaderView();
  header->setFrame({{0, 0}, header->frame().size});
  view()->addSubview(header);
  view()->addSubview(collectionView());
}

void KSPersonalBasicInfoViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  view()->setBackgroundColor(kit::Color::whiteColor());
  titleHeaderView()->showCurrentMember();
  // Only a model that already holds risk factors is shown this early; anything else waits until
  // the screen moves to its parent.
  if (!personalBasicModel()->riskFactors.empty()) pastePersonalBasicInfoOntoView();
}

bool KSPersonalBasicInfoViewController::isLoaded() {
  // An earlier report handed over by the effect list is shown as it is.
  const auto& model = personalBasicModel();
  // The risk factors stand for the whole report, so one that arrives without them counts as not
  // loaded and is asked for again the next time the screen moves to a parent. The flag spares an
  // earlier report from that.
  return !model->riskFactors.empty() || model->isEarlierReport;
}

// Three cases: nothing loaded and no request running starts one, a loaded report is pasted again,
// and a running request is left to its own completion. The list is given its final frame in all
// three.
void KSPersonalBasicInfoViewController::didMoveToParentViewController(kit::ViewController* parent) {
  KSEdgePanAbleViewController::didMoveToParentViewController(parent);
  if (!isLoaded() && !loading_) {
    // Set before the request starts and cleared in the completion, on success and on error alike,
    // so that a failed request can be tried again.
    loading_ = true;
    kit::ProgressHUD::showHUDAddedTo(view(), true);
    // Weak, so that a screen closed during the request is not kept alive by it; the completion
    // then does nothing.
    std::weak_ptr<KSPersonalBasicInfoViewController> weak = sharedAs<KSPersonalBasicInfoViewController>();
    personalBasicModel()->fetchPersonalBasicInfoWithCompletionHandler([weak](const kit::OptError& error) {
      auto self = weak.lock();
      if (!self) return;
      self->loading_ = false;
      if (error) KSReportScreenSupport::showErrorAboveParent(*self, *error);
      else self->pastePersonalBasicInfoOntoView();
      // Comes after both branches, so the progress display also goes away after an error.
      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    });
  } else if (!loading_) {
    pastePersonalBasicInfoOntoView();
  }
  const kit::Rect b = view()->bounds();
  // Leaves 8 points free on each side and 30 at the top. A view of 375 by 600 gives a list of 359
  // by 570.
  collectionView()->setFrame({8, 30, b.width() - 16, b.height() - 30});
}

// The three text sections have one cell each even before a report is there, and it then shows
// empty text. The choice between own and family records must be the same here as in
// cellForItemAtIndexPath, or rows and records no longer match.
long KSPersonalBasicInfoViewController::numberOfItemsInSection(kit::CollectionView&, long section) {
  const auto& model = personalBasicModel();
  switch (section) {
    case 0:
      return static_cast<long>((isShowSelfDisease_ ? model->myDiseaseRecords : model->familyDiseaseRecords).size());
    case 1: return static_cast<long>(model->riskFactors.size());
    case 2: return static_cast<long>(model->foodReferenceFactors.size());
    case 3:
    case 4:
    case 5: return 1;
    default: return 0;
  }
}

// Rows of the three lists have a fixed height of 35. The text sections use the heights that
// pastePersonalBasicInfoOntoView measured, so a new text needs a new measurement before the
// reload.
kit::Size KSPersonalBasicInfoViewController::sizeForItemAtIndexPath(kit::CollectionView& cv, kit::CollectionViewLayout&,
                                                                    const kit::IndexPath& p) {
  const double w = cv.bounds().width();
  switch (p.section) {
    case 0:
    case 1:
    case 2: return {w, 35};
    case 3: return {w, smokingStateCellHeight_};
    case 4: return {w, exerciseStateCellHeight_};
    case 5: return {w, doctorCommentCellHeight_};
    default: return {0, 0};
  }
}

kit::Size KSPersonalBasicInfoViewController::referenceSizeForHeaderInSection(kit::CollectionView& cv,
                                                                             kit::CollectionViewLayout&, long section) {
  static const double kHeights[] = {55, 30, 60, 30, 30};
  // Guards the array of five heights; section 5 also ends here and gets no header.
  if (section < 0 || section > 4) return {0, 0};
  return {cv.bounds().width(), kHeights[section]};
}

std::shared_ptr<kit::CollectionReusableView> KSPersonalBasicInfoViewController::viewForSupplementaryElementOfKind(
    kit::CollectionView& cv, const std::string& kind, const kit::IndexPath& p) {
  // The headers keep these handlers and belong to the collection view, which the controller owns.
  // A strong reference in them would close that circle.
  std::weak_ptr<KSPersonalBasicInfoViewController> weak = sharedAs<KSPersonalBasicInfoViewController>();
  switch (p.section) {
    case 0: {
      auto header = std::dynamic_pointer_cast<KSPersonalBasicDiseaseHeaderView>(
          cv.dequeueReusableSupplementaryViewOfKind(kind, kDiseaseFactorReuseHeaderKey, p));
      // A null header comes from a kind or key without a matching maker, or from a view of another
      // type.
      if (!header) return nullptr;
      if (auto label = header->descriptionLabel()) label->setText(isShowSelfDisease_ ? "确诊时间" : "患病情况");
      // Set again each time the header is dequeued, as are the description text above and the
      // button state of the next section, because a reused header still carries its earlier ones.
      header->tabButtonDidActionBlock = [weak](long tag) {
        if (auto self = weak.lock()) self->tabButtonAction(tag);
      };
      return header;
    }
    case 1: {
      auto header = std::dynamic_pointer_cast<KSPersonalBasicRiskFactorHeaderView>(
          cv.dequeueReusableSupplementaryViewOfKind(kind, kRiskFactorReuseHeaderKey, p));
      if (!header) return nullptr;
      header->currentResultButton()->setSelected(isShowPreviousValue_);
      header->didPreviousOrCurrentValueChanged = [weak](kit::Button& button) {
        if (auto self = weak.lock()) self->previousOrCurrentValueChangeButtonAction(button);
      };
      return header;
    }
    case 2: return cv.dequeueReusableSupplementaryViewOfKind(kind, kFoodFactorReuseHeaderKey, p);
    case 3: return cv.dequeueReusableSupplementaryViewOfKind(kind, kSmokeFactorReuseHeaderKey, p);
    case 4: return cv.dequeueReusableSupplementaryViewOfKind(kind, kPhysicalFactorReuseHeaderKey, p);
    default: return nullptr;
  }
}

// Picks the cell type by section, fills it from the model and gives list rows their stripe. at()
// throws when the row is past the end, so a change to the lists or to the tab must be followed by
// a reload.
std::shared_ptr<kit::CollectionViewCell> KSPersonalBasicInfoViewController::cellForItemAtIndexPath(
    kit::CollectionView& cv, const kit::IndexPath& p) {
  const auto& model = personalBasicModel();
  const auto row = static_cast<size_t>(p.row);
  std::shared_ptr<kit::CollectionViewCell> cell;
  switch (p.section) {
    case 0: {
      auto c = std::dynamic_pointer_cast<KSPersonalBasicInfoDiseaseStatueCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kDiseaseFactorReuseIdentifier, p));
      c->setDiseaseModel((isShowSelfDisease_ ? model->myDiseaseRecords : model->familyDiseaseRecords).at(row));
      cell = c;
      break;
    }
    case 1: {
      auto c = std::dynamic_pointer_cast<KSRiskFactorCollectionViewCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kRiskFactorReuseIdentifier, p));
      // Must come before setRiskModel, which reads this flag to choose between the current and the
      // previous value.
      c->isShowPreviousValue = isShowPreviousValue_;
      c->setRiskModel(model->riskFactors.at(row));
      cell = c;
      break;
    }
    case 2: {
      auto c = std::dynamic_pointer_cast<KSFoodFactorCollectionViewCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kFoodFactorReuseIdentifier, p));
      c->setFoodModel(model->foodReferenceFactors.at(row));
      cell = c;
      break;
    }
    case 3: {
      auto c = std::dynamic_pointer_cast<KSSmokeFactorCollectionViewCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kSmokeFactorReuseIdentifier, p));
      c->setSmokeStateText(lines(model->smokingInfoTexts));
      cell = c;
      break;
    }
    case 4: {
      auto c = std::dynamic_pointer_cast<KSphysicalExerciseCollectionViewCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kPhysicalFactorReuseIdentifier, p));
      c->setPhysicalInfoText(lines(model->physicalExerciseTexts));
      cell = c;
      break;
    }
    case 5: {
      auto c = std::dynamic_pointer_cast<KSPersonalInfoDoctorCommentCell>(
          cv.dequeueReusableCellWithReuseIdentifier(kDoctorCommentReuserIdentifier, p));
      // The text view is null when the nib could not be loaded.
      if (auto text = c->textView()) text->setText(model->doctorComment.value_or(""));
      cell = c;
      break;
    }
    default: return nullptr;
  }
  cell->setHidden(false);
  configurationCellApprence(*cell, p);
  return cell;
}

void KSPersonalBasicInfoViewController::configurationCellApprence(kit::CollectionViewCell& cell,
                                                                  const kit::IndexPath& indexPath) {
  // Only the disease, risk and food rows are striped: rows 0, 2 and 4 are grey-blue, rows 1 and 3
  // white. It is set on every pass because a reused cell may have had a row of the other colour.
  if (indexPath.section > 2) return;
  cell.contentView()->setBackgroundColor(indexPath.row % 2 == 0 ? rgb(233, 239, 242) : kit::Color::whiteColor());
}

// Opens a bubble that offers the value not shown at the moment. While current results are shown it
// reads 上次结果; a tap on it puts that text on the button, turns the flag on and reloads, and the
// cells then show the previous values. Closing the bubble without a tap changes nothing.
void KSPersonalBasicInfoViewController::previousOrCurrentValueChangeButtonAction(kit::Button& button) {
  const std::string offered = isShowPreviousValue_ ? "本次结果" : "上次结果";
  auto label = KSReportScreenSupport::bubbleLabel({80, 30}, rgb(181, 226, 168), 15, offered);
  std::weak_ptr<KSPersonalBasicInfoViewController> weak = sharedAs<KSPersonalBasicInfoViewController>();
  // The handler holds the button strongly, so its title can still be set after a reload has taken
  // the header out of use, whereas the screen is held weakly.
  auto target = button.sharedAs<kit::Button>();
  // valueTip_ is weak, so keeping the result here does not prolong the life of the bubble.
  valueTip_ = KSReportScreenSupport::presentBubble(label, target, view(), 30, [weak, target, offered](bool tapped) {
    kit::dispatchMain([weak, target, offered, tapped] {
      auto self = weak.lock();
      if (!self || !tapped) return;
      target->setTitle(offered, kit::ControlStateNormal);
      self->isShowPreviousValue_ = !self->isShowPreviousValue_;
      self->collectionView()->reloadData();
    });
  });
}

// Brings the screen in line with the model. The heights must be worked out before the reload,
// since sizeForItemAtIndexPath only hands them back.
void KSPersonalBasicInfoViewController::pastePersonalBasicInfoOntoView() {
  const auto& model = personalBasicModel();
  if (auto age = titleHeaderView()->ageLabel()) age->setText(model->age.value_or(""));
  const double w = collectionView()->frame().width();
  // A text view that is never added to the screen and serves as a ruler. Its font size and insets
  // repeat those of the text cells; if they differ, the measured heights no longer fit.
  auto measure = std::make_shared<kit::TextView>(kit::Rect{0, 0, w, 1});
  measure->setFont(kit::Font::systemFontOfSize(15));
  measure->setContentInset({0, 5, 0, 5});
  auto fittedHeight = [&](const std::string& text) {
    measure->setText(text);
    const double h = measure->sizeThatFits(measure->frame().size).height;
    kit::Rect f = measure->frame();
    f.size.width = w;
    measure->setFrame(f);
    return h;
  };
  // 8 points of slack as for the other texts, and 45 more because the comment cell starts its text
  // 34 points down. A fitted height of 36 gives a cell of 89, of which the text gets 89 - 34 = 55.
  doctorCommentCellHeight_ = fittedHeight(model->doctorComment.value_or("")) + 8 + 45;
  smokingStateCellHeight_ = fittedHeight(lines(model->smokingInfoTexts)) + 8;
  exerciseStateCellHeight_ = fittedHeight(lines(model->physicalExerciseTexts)) + 8;
  collectionView()->reloadData();
}

// The disease header reports its tapped tab here. Tag 100 selects the person's own records and 200
// the family's; another tag leaves the choice as it is and only reloads.
void KSPersonalBasicInfoViewController::tabButtonAction(long tag) {
  std::weak_ptr<KSPersonalBasicInfoViewController> weak = sharedAs<KSPersonalBasicInfoViewController>();
  // The change goes through the main queue with a weak reference, so a screen that is gone by then
  // is left alone.
  kit::dispatchMain([weak, tag] {
    auto self = weak.lock();
    if (!self) return;
    if (tag == 100) self->isShowSelfDisease_ = true;
    else if (tag == 200) self->isShowSelfDisease_ = false;
    self->collectionView()->reloadData();
  });
}
