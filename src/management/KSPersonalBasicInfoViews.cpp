/*
 * Builds the headers and cells of the personal health report, some from nibs and some in code. Nib
 * views bind their outlets by name in the constructor, and because an outlet can stay null, the
 * methods that fill them check first. Views made in code create their labels on first use and
 * place them from the current bounds. Cells remember the model or text they last showed and skip
 * work when it comes again. Headers hold no report data; they pass taps on through handlers that
 * the screen sets.
 */
#include "management/KSPersonalBasicInfoViews.h"

#include <cstdio>

#include "kit/graphics/image.h"
#include "kit/runtime/run_loop.h"
#include "management/KSReportScreenSupport.h"
#include "ui/UIImage+Addition.h"

using KSReportScreenSupport::rgb;

namespace {

// The first object of a nib of the class's own name.
template <class T>
std::shared_ptr<T> firstObjectOfNib(const std::string& name) {
  // Never returns null: if loading fails, the nib is empty or its first object has another type,
  // the reason goes to stderr and a bare view of zero size takes its place. That view has no
  // outlets, so users of the outlets have to cope with null.
  kit::OptError error;
  auto contents = kit::NibLoader::loadNibNamed(name, nullptr, &error);
  std::shared_ptr<T> view;
  if (contents && !contents->topLevelObjects.empty())
    view = std::dynamic_pointer_cast<T>(contents->topLevelObjects.front());
  if (!view) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error ? error->failureReason.c_str() : "wrong first object");
    view = std::make_shared<T>(kit::Rect{});
  }
  return view;
}

// Label for a column title in the risk header, on a clear background so that the green of the
// header shows through.
std::shared_ptr<kit::Label> columnLabel(const std::string& text, kit::TextAlignment alignment) {
  auto label = std::make_shared<kit::Label>();
  label->setText(text);
  label->setFont(kit::Font::systemFontOfSize(15));
  label->setTextColor(kit::Color::blackColor());
  label->setTextAlignment(alignment);
  label->setBackgroundColor(kit::Color::clearColor());
  return label;
}

std::shared_ptr<kit::Label> cellLabel(kit::TextAlignment alignment) {
  auto label = std::make_shared<kit::Label>();
  label->setFont(kit::Font::systemFontOfSize(13));
  label->setTextColor(kit::Color::darkGrayColor());
  label->setTextAlignment(alignment);
  // Long text shrinks to fit, down to half size, so from 13 to 6.5 points at the least.
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(0.5);
  label->setBackgroundColor(kit::Color::clearColor());
  return label;
}

}  // namespace

// --- Disease header -----------------------------------------------------------------

KSPersonalBasicDiseaseHeaderView::KSPersonalBasicDiseaseHeaderView(const kit::Rect& frame)
    : kit::CollectionReusableView(frame) {
  // The strings are the names under which the outlets and the action are looked up; renaming one
  // means changing the nib as well.
  bindOutlet("personalButton", personalButton);
  bindOutlet("familyButton", familyButton);
  bindOutlet("descriptionLabel", descriptionLabel_);
  bindAction("headerButtonDidAction:", [this](kit::Object* sender) {
    // A sender that is not a button is ignored.
    if (auto* button = dynamic_cast<kit::Button*>(sender)) headerButtonDidAction(*button);
  });
}

std::shared_ptr<KSPersonalBasicDiseaseHeaderView> KSPersonalBasicDiseaseHeaderView::loadFromNib() {
  return firstObjectOfNib<KSPersonalBasicDiseaseHeaderView>("KSPersonalBasicDiseaseHeaderView");
}

// Grey stands for the tab not chosen, green for the chosen one. The personal tab starts selected,
// which must match the screen's starting choice of the person's own records.
void KSPersonalBasicDiseaseHeaderView::awakeFromNib() {
  const auto normal = UIImageAddition::imageWithColor(rgb(216, 216, 216));
  if (personalButton) {
    personalButton->setBackgroundImage(UIImageAddition::imageWithColor(rgb(96, 214, 84)), kit::ControlStateSelected);
    personalButton->setBackgroundImage(normal, kit::ControlStateNormal);
    personalButton->setSelected(true);
  }
  if (familyButton) {
    familyButton->setBackgroundImage(UIImageAddition::imageWithColor(rgb(94, 214, 84)), kit::ControlStateSelected);
    familyButton->setBackgroundImage(normal, kit::ControlStateNormal);
    familyButton->setSelected(false);
  }
}

void KSPersonalBasicDiseaseHeaderView::headerButtonDidAction(kit::Button& button) {
  // A tap on the tab already chosen ends here, so it causes no reload.
  if (button.isSelected()) return;
  const long tag = button.tag();
  // The handler is copied before the call, so it stays alive even if it replaces or clears the
  // member while it runs.
  if (auto block = tabButtonDidActionBlock) block(tag);
  // Exactly one tab is left selected. A tag that is neither of the two has already been reported
  // to the handler but changes no button.
  if (tag == kPersonalTag) {
    if (personalButton) personalButton->setSelected(true);
    if (familyButton) familyButton->setSelected(false);
  } else if (tag == kFamilyTag) {
    if (personalButton) personalButton->setSelected(false);
    if (familyButton) familyButton->setSelected(true);
  }
}

// --- Risk-factor header -----------------------------------------------------------

KSPersonalBasicRiskFactorHeaderView::KSPersonalBasicRiskFactorHeaderView(const kit::Rect& frame)
    : kit::CollectionReusableView(frame) {
  // A negative offset lets the columns start left of the edge and makes them wider than a third of
  // the header; layoutSubviews works out the numbers.
  xOffset = -15;
  setBackgroundColor(rgb(182, 226, 168));
}

// Use this and not the bare constructor: only here are the three column views added. Without it
// they would be created during layout but never become part of the header.
std::shared_ptr<KSPersonalBasicRiskFactorHeaderView> KSPersonalBasicRiskFactorHeaderView::initWithFrame(
    const kit::Rect& frame) {
  auto header = std::make_shared<KSPersonalBasicRiskFactorHeaderView>(frame);
  header->addSubview(header->dangerFactorLabel());
  header->addSubview(header->currentResultButton());
  header->addSubview(header->referenceValueLabel());
  return header;
}

const std::shared_ptr<kit::Label>& KSPersonalBasicRiskFactorHeaderView::dangerFactorLabel() {
  if (!dangerFactorLabel_) dangerFactorLabel_ = columnLabel("危险因素", kit::TextAlignment::Center);
  return dangerFactorLabel_;
}

// Made once with the title for the current result. The screen later changes the title and the
// selected state, and both states have black text, so the selection does not alter the colour.
const std::shared_ptr<kit::Button>& KSPersonalBasicRiskFactorHeaderView::currentResultButton() {
  if (!currentResultButton_) {
    auto button = std::make_shared<kit::Button>();
    button->setTitle("本次结果");
    button->setImage(kit::Image::imageNamed("pre_current_btn_n"), kit::ControlStateNormal);
    button->titleLabel()->setFont(kit::Font::systemFontOfSize(15));
    button->setTitleColor(kit::Color::blackColor(), kit::ControlStateNormal);
    button->setTitleColor(kit::Color::blackColor(), kit::ControlStateSelected);
    KSReportScreenSupport::placeImageAfterTitle(*button, 4);
    // The cast holds because the action is attached to this button alone. The handler refers to
    // the header by a plain pointer, so the button must not outlive the header.
    button->addAction([this](kit::Control& sender) { previousOrCurrentChanged(static_cast<kit::Button&>(sender)); },
                      kit::ControlEventTouchUpInside);
    currentResultButton_ = button;
  }
  return currentResultButton_;
}

const std::shared_ptr<kit::Label>& KSPersonalBasicRiskFactorHeaderView::referenceValueLabel() {
  if (!referenceValueLabel_) referenceValueLabel_ = columnLabel("参考值", kit::TextAlignment::Center);
  return referenceValueLabel_;
}

// Splits the width into three overlapping columns. With a width of 360 and an offset of -15 each
// is (360 + 30) / 3 = 130 wide: the first runs from -15 to 115, the button starts at -15 + 10 +
// 115 = 110 and ends at 240, and the last starts at -15 + 2 + 230 = 217 and ends at 347.
void KSPersonalBasicRiskFactorHeaderView::layoutSubviews() {
  const double h = bounds().height();
  const double c = (bounds().width() - 2 * xOffset) / 3;
  dangerFactorLabel()->setFrame({xOffset, 0, c, h});
  // The first column has to be placed before this, since the other two are positioned from its
  // right edge.
  const double dangerRight = dangerFactorLabel()->frame().maxX();
  currentResultButton()->setFrame({xOffset + 10 + dangerRight, 0, c, h});
  referenceValueLabel()->setFrame({xOffset + 2 + 2 * dangerRight, 0, c, h});
}

void KSPersonalBasicRiskFactorHeaderView::previousOrCurrentChanged(kit::Button& button) {
  // Copied before the call for the same reason as in the disease header; without a handler the tap
  // has no effect.
  if (auto block = didPreviousOrCurrentValueChanged) block(button);
}

std::shared_ptr<KSPersonalBasicFoodRiskHeaderView> KSPersonalBasicFoodRiskHeaderView::loadFromNib() {
  return firstObjectOfNib<KSPersonalBasicFoodRiskHeaderView>("KSPersonalBasicFoodRiskHeaderView");
}

// --- Title headers -----------------------------------------------------------------

KSPersonalBasicTitleHeaderView::KSPersonalBasicTitleHeaderView(const kit::Rect& frame, std::string title)
    : kit::CollectionReusableView(frame), title_(std::move(title)) {
  setBackgroundColor(rgb(94, 214, 84));
}

const std::shared_ptr<kit::Label>& KSPersonalBasicTitleHeaderView::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<kit::Label>(bounds());
    titleLabel_->setFont(kit::Font::systemFontOfSize(16));
    titleLabel_->setTextColor(kit::Color::whiteColor());
    titleLabel_->setTextAlignment(kit::TextAlignment::Center);
    titleLabel_->setBackgroundColor(kit::Color::clearColor());
    titleLabel_->setText(title_);
  }
  return titleLabel_;
}

// The screen makes these headers with an empty frame, so the label gets its real size only here.
void KSPersonalBasicTitleHeaderView::layoutSubviews() { titleLabel()->setFrame(bounds()); }

// The title is added once the header is owned by a shared pointer, as a second step after
// construction; a header made without this factory misses that step. The physical-activity header
// works the same way.
std::shared_ptr<KSPersonalBasicSmokFactorHeaderView> KSPersonalBasicSmokFactorHeaderView::initWithFrame(
    const kit::Rect& frame) {
  auto header = std::make_shared<KSPersonalBasicSmokFactorHeaderView>(frame);
  header->addTitle();
  return header;
}

std::shared_ptr<KSPersonalBasicPhysicalFactorHeaderView> KSPersonalBasicPhysicalFactorHeaderView::initWithFrame(
    const kit::Rect& frame) {
  auto header = std::make_shared<KSPersonalBasicPhysicalFactorHeaderView>(frame);
  header->addTitle();
  return header;
}

// --- Disease cell ------------------------------------------------------------------

KSPersonalBasicInfoDiseaseStatueCell::KSPersonalBasicInfoDiseaseStatueCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  // Must be set before the labels are made, because the first one reads it for its frame.
  xOffset = 18;
  contentView()->addSubview(diseaseNameLabel());
  contentView()->addSubview(diseaseStateLabel());
}

const std::shared_ptr<kit::Label>& KSPersonalBasicInfoDiseaseStatueCell::diseaseNameLabel() {
  if (!diseaseNameLabel_) {
    diseaseNameLabel_ = cellLabel(kit::TextAlignment::Left);
    // A cell made with no height still gets labels of 35 points, the row height the screen uses.
    // The name runs from 18 to 143.
    diseaseNameLabel_->setFrame({xOffset, 0, 125, std::max(35.0, bounds().height())});
  }
  return diseaseNameLabel_;
}

const std::shared_ptr<kit::Label>& KSPersonalBasicInfoDiseaseStatueCell::diseaseStateLabel() {
  if (!diseaseStateLabel_) {
    diseaseStateLabel_ = cellLabel(kit::TextAlignment::Center);
    // Starts where the name label ends, so from 143 to 268; asking for that label here also makes
    // it if needed.
    diseaseStateLabel_->setFrame({diseaseNameLabel()->frame().maxX(), 0, 125, std::max(35.0, bounds().height())});
  }
  return diseaseStateLabel_;
}

// The name is written only when another model object comes in, the time on every call. The
// comparison is by pointer, so a new name inside the same object would not be noticed. A null
// model empties both labels.
void KSPersonalBasicInfoDiseaseStatueCell::setDiseaseModel(
    const std::shared_ptr<KSPersonalBasicDiseaseHistoricalModel>& model) {
  if (model != diseaseModel_) {
    diseaseModel_ = model;
    diseaseNameLabel()->setText(model ? model->diseaseName.value_or("") : "");
  }
  diseaseStateLabel()->setText(diseaseModel_ ? diseaseModel_->sickTime.value_or("") : "");
}

// --- Risk-factor and food cells -----------------------------------------------------

KSRiskFactorCollectionViewCell::KSRiskFactorCollectionViewCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  bindOutlet("riskNameLabel", riskNameLabel);
  bindOutlet("riskValueLabel", riskValueLabel);
  bindOutlet("referenceLabel", referenceLabel);
}

std::shared_ptr<KSRiskFactorCollectionViewCell> KSRiskFactorCollectionViewCell::loadFromNib() {
  return firstObjectOfNib<KSRiskFactorCollectionViewCell>("KSRiskFactorCollectionViewCell");
}

// Set isShowPreviousValue first. Names and reference change only with the model, but the value is
// written again each time, because the same model comes back after the switch between current and
// previous. With a current value of 5.6, a previous one of 6.1 and the flag on, a new model first
// writes 5.6 and then ends at 6.1.
void KSRiskFactorCollectionViewCell::setRiskModel(const std::shared_ptr<KSPersonalBasicRiskFactorModel>& model) {
  if (model != riskModel_) {
    riskModel_ = model;
    if (riskNameLabel) riskNameLabel->setText(model ? model->riskName.value_or("") : "");
    if (riskValueLabel) riskValueLabel->setText(model ? model->currentRiskValue.value_or("") : "");
    if (referenceLabel) referenceLabel->setText(model ? model->referenceValue.value_or("") : "");
  }
  // A null model needs nothing here; the block above has already emptied the label.
  if (riskValueLabel && riskModel_)
    riskValueLabel->setText(
        (isShowPreviousValue ? riskModel_->previousRiskValue : riskModel_->currentRiskValue).value_or(""));
}

KSFoodFactorCollectionViewCell::KSFoodFactorCollectionViewCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  bindOutlet("foodNameLabel", foodNameLabel);
  bindOutlet("foodValueLabel", foodValueLabel);
  bindOutlet("foodreferenceLabel", foodreferenceLabel);
}

std::shared_ptr<KSFoodFactorCollectionViewCell> KSFoodFactorCollectionViewCell::loadFromNib() {
  return firstObjectOfNib<KSFoodFactorCollectionViewCell>("KSFoodFactorCollectionViewCell");
}

void KSFoodFactorCollectionViewCell::setFoodModel(const std::shared_ptr<KSPersonalBasicFoodReferenceModel>& model) {
  // Food rows have no switch between values, so the same model object means there is nothing to
  // redraw. After a new report the entries are new objects and get past this check.
  if (model == foodModel_) return;
  foodModel_ = model;
  if (foodNameLabel) foodNameLabel->setText(model ? model->foodName.value_or("") : "");
  if (foodValueLabel) foodValueLabel->setText(model ? model->foodValue.value_or("") : "");
  if (foodreferenceLabel) foodreferenceLabel->setText(model ? model->referenceValue.value_or("") : "");
}

// --- Text cells --------------------------------------------------------------------

KSPersonalBasicTextCell::KSPersonalBasicTextCell(const kit::Rect& frame) : kit::CollectionViewCell(frame) {
  contentView()->setAutoresizesSubviews(true);
  contentView()->addSubview(mainTextView());
}

const std::shared_ptr<kit::TextView>& KSPersonalBasicTextCell::mainTextView() {
  if (!mainTextView_) {
    auto text = std::make_shared<kit::TextView>(bounds());
    text->setFont(kit::Font::systemFontOfSize(15));
    // Font size and insets are also used by the screen's measuring text view and must be changed
    // in both places.
    text->setTextColor(kit::Color::blackColor());
    // Follows the cell as it takes on the measured height, so no layout code is needed for it.
    text->setAutoresizingMask(kit::ViewAutoresizingFlexibleWidth | kit::ViewAutoresizingFlexibleHeight);
    text->setContentInset({0, 5, 0, 5});
    // Scrolling is off because the cell is made tall enough for the whole text.
    text->setScrollEnabled(false);
    text->setEditable(false);
    text->layer()->setBorderColor(kit::Color::lightGrayColor());
    text->layer()->setBorderWidth(1);
    mainTextView_ = text;
  }
  return mainTextView_;
}

// The caller passes in the place where the last shown text is kept. It starts out empty, which is
// not equal to an empty string, so the first text is written even when it is "". After that only a
// different text reaches the view.
void KSPersonalBasicTextCell::showText(const std::string& text, std::optional<std::string>& held) {
  if (held == text) return;
  held = text;
  mainTextView()->setText(text);
}

KSSmokeFactorCollectionViewCell::KSSmokeFactorCollectionViewCell(const kit::Rect& frame)
    : KSPersonalBasicTextCell(frame) {
  setBackgroundColor(kit::Color::clearColor());
}

// --- Comment cell ------------------------------------------------------------------

KSPersonalInfoDoctorCommentCell::KSPersonalInfoDoctorCommentCell(const kit::Rect& frame)
    : kit::CollectionViewCell(frame) {
  bindOutlet("textView", textView_);
}

std::shared_ptr<KSPersonalInfoDoctorCommentCell> KSPersonalInfoDoctorCommentCell::loadFromNib() {
  return firstObjectOfNib<KSPersonalInfoDoctorCommentCell>("KSPersonalInfoDoctorCommentCell");
}

// Gives the comment the same thin grey frame that the other text cells have.
void KSPersonalInfoDoctorCommentCell::awakeFromNib() {
  if (auto text = textView()) {
    text->layer()->setBorderColor(kit::Color::lightGrayColor());
    text->layer()->setBorderWidth(1);
  }
}

// Once there is a comment, moves the text to 34 points below the top and lets it fill the rest. A
// cell of 89 points gives a text of 55. An empty comment keeps the frame it has.
void KSPersonalInfoDoctorCommentCell::layoutSubviews() {
  kit::CollectionViewCell::layoutSubviews();
  auto text = textView();
  if (!text || text->text().empty()) return;
  auto self = sharedAs<KSPersonalInfoDoctorCommentCell>();
  // Runs a tenth of a second later and holds the cell strongly until then. Text view and bounds
  // are read again at that time, so the frame follows the size the cell has by then and not the
  // one it had when the layout ran.
  kit::dispatchMainAfter(0.1, [self] {
    auto text = self->textView();
    if (!text) return;
    text->setContentInset({0, 5, 0, 5});
    text->setScrollEnabled(false);
    const kit::Rect b = self->bounds();
    text->setFrame({0, 34, b.width(), b.height() - 34});
  });
}
