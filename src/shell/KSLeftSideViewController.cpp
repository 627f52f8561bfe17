/*
 * Runs the drawer's left menu: a member header, a basic-information row and a second section whose
 * single row switches between three questionnaire panels. The selected segment index drives that
 * row's cell, height, question codes and answer store. Answers are fetched when a panel is bound,
 * then kept until a notification marks them outdated or a logout clears them. Replies return
 * through the main loop to the panel that asked, and the personal panel's answers also feed the
 * basic row. Views are built on first use, but loadView must first settle the store-version flag
 * that decides whether the level badge exists.
 */
#include "shell/KSLeftSideViewController.h"

#include <algorithm>

#include "core/KSAppConfiguration.h"
#include "core/KSAppDelegateInterface.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "core/KSViewGuidePageControlModel.h"
#include "kit/app/application.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/foundation/bundle.h"
#include "kit/runtime/run_loop.h"
#include "kit/views/gesture.h"
#include "kit/views/window.h"
#include "profile/KSHistoricalInfoCollectionHomeViewController.h"
#include "profile/KSQuestionOptionCode.h"
#include "shell/KSMainNavigationViewController.h"
#include "shell/KSShellColors.h"
#include "ui/SimplifyActionSheet.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {

constexpr const char* kPlaceholderAvatar = "user_placeHolder_avatar";

// One questionnaire panel: its segment title, the question codes to fetch, and the reuse
// identifier, nib and height of its cell.
struct Panel {
  const char* title;
  std::vector<std::string> questionCodes;
  const char* identifier;
  const char* nibName;
  double rowHeight;
};
// The position in this table is the panel index used everywhere: 0 personal, 1 family, 2 habits.
// answerArray, forceUpdateFlag, the segment tags and the cell branches depend on this order, so
// reordering the rows means changing them as well.
const Panel kPanels[] = {
    {"个人史",
     {"p3", "p4", "p5", "p6", "p7", "p8", "p9"},
     kLeftUserPeronalCellIdentifier,
     "KSLeftUserPersonalInfoCell",
     600},
    {"家族史", {"f1"}, kLeftUserFamilyCellIdentifier, "KSLeftUserFamilyInfoCell", 340},
    {"生活习惯",
     {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l10"},
     kLeftUserHabitCellIdentifier,
     "KSLeftUserLivingHabitCell",
     949},
};
// Normal backgrounds by panel index, so the first segment uses the image numbered 2 and the second
// the one numbered 1.
constexpr const char* kSegmentImages[] = {"segment_btn_2_n", "segment_btn_1_n", "segment_btn_3_n"};
constexpr double kBaseRowHeight = 104;

kit::Color tableColor() { return rgb(26, 28, 32); }

// Guards access to kPanels; the bound 3 must follow the number of rows in that table.
bool validPanel(long index) { return index >= 0 && index < 3; }

// Reads the current user at the moment of the call, so a call made after an upload sees the path
// the user holds by then.
std::optional<kit::URL> avatarURL() {
  auto user = KSUserModel::currentUser();
  return kit::URL::withString(KSUserModel::text(user->avatarPath));
}

}  // namespace

KSLeftSideViewController::~KSLeftSideViewController() {
  // The observer was registered under this object's address in loadView, so the entry has to go
  // before the address becomes invalid.
  kit::NotificationCenter::defaultCenter()->removeObserver(this);
}

// --- Views ---

const std::shared_ptr<kit::View>& KSLeftSideViewController::headerProfileView() {
  if (headerProfileView_) return headerProfileView_;
  headerProfileView_ = std::make_shared<kit::View>(kit::Rect{0, 0, kMenuWidth, 100});
  headerProfileView_->setBackgroundColor(rgb(56, 61, 76));
  headerProfileView_->addSubview(avatarImageView());
  headerProfileView_->addSubview(userNameLabel());
  headerProfileView_->addSubview(briefProfileText());
  // The flag is read once, while the header is being built. The header must therefore not be
  // requested before loadView has set it.
  if (!isAppstoreVersion_) headerProfileView_->addSubview(userLevelImageView());
  return headerProfileView_;
}

const std::shared_ptr<kit::ImageView>& KSLeftSideViewController::avatarImageView() {
  if (avatarImageView_) return avatarImageView_;
  avatarImageView_ = std::make_shared<kit::ImageView>(kit::Rect{20, 20, 65, 65});
  // Half of the 65-point side gives a radius of 32.5, which together with clipping turns the
  // square picture into a circle.
  avatarImageView_->layer()->setCornerRadius(65 / 2.0);
  avatarImageView_->setClipsToBounds(true);
  avatarImageView_->setBackgroundColor(kit::Color::clearColor());
  avatarImageView_->setContentMode(kit::ContentMode::ScaleAspectFit);
  // Image views in UIKit-style kits ignore touches by default; without this the tap recognizer
  // below would receive nothing.
  avatarImageView_->setUserInteractionEnabled(true);
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  avatarImageView_->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
    if (auto self = weak.lock()) self->userAvatarTapAction();
  }));
  return avatarImageView_;
}

const std::shared_ptr<kit::Label>& KSLeftSideViewController::userNameLabel() {
  if (userNameLabel_) return userNameLabel_;
  userNameLabel_ = std::make_shared<kit::Label>();
  userNameLabel_->setFont(kit::Font::systemFontOfSize(16));
  userNameLabel_->setTextColor(kit::Color::whiteColor());
  userNameLabel_->setBackgroundColor(kit::Color::clearColor());
  // A long name shrinks to fit the width that setUserName allows, down to a tenth of the font
  // size.
  userNameLabel_->setAdjustsFontSizeToFitWidth(true);
  userNameLabel_->setMinimumScaleFactor(0.1);
  return userNameLabel_;
}

const std::shared_ptr<kit::ImageView>& KSLeftSideViewController::userLevelImageView() {
  // Returns null for the store version, so callers have to test the result before using it.
  if (userLevelImageView_ || isAppstoreVersion_) return userLevelImageView_;
  userLevelImageView_ = std::make_shared<kit::ImageView>(kit::Image::imageNamed("vip_user"));
  userLevelImageView_->setContentMode(kit::ContentMode::Center);
  kit::Rect frame = userLevelImageView_->frame();
  // Parked outside the header until setUserName places it beside the name; the size taken from the
  // image is kept.
  frame.origin = {-50, -50};
  userLevelImageView_->setFrame(frame);
  return userLevelImageView_;
}

const std::shared_ptr<kit::RichTextLabel>& KSLeftSideViewController::briefProfileText() {
  if (briefProfileText_) return briefProfileText_;
  briefProfileText_ = std::make_shared<kit::RichTextLabel>();
  briefProfileText_->setFont(kit::Font::systemFontOfSize(14));
  briefProfileText_->setTextColor(kit::Color::white(200 / 255.0));
  briefProfileText_->setBackgroundColor(kit::Color::clearColor());
  return briefProfileText_;
}

const std::shared_ptr<kit::TableView>& KSLeftSideViewController::mainTableView() {
  if (mainTableView_) return mainTableView_;
  // Reading the view's bounds needs a loaded view, so this is first called from loadView after the
  // base class has made the view. The flexible height then follows later size changes.
  mainTableView_ = std::make_shared<kit::TableView>(kit::Rect{0, 0, kMenuWidth, view()->bounds().size.height},
                                                    kit::TableViewStyle::Plain);
  mainTableView_->setBackgroundColor(tableColor());
  mainTableView_->setSeparatorInset({0, 0, 0, 0});
  mainTableView_->setSeparatorStyle(kit::TableViewCellSeparatorStyle::None);
  mainTableView_->setAutoresizingMask(kit::ViewAutoresizingFlexibleHeight);
  mainTableView_->setTableHeaderView(headerProfileView());
  // Both roles are passed as weak references, as the controller itself owns the table.
  mainTableView_->setDelegate(weakAs<KSLeftSideViewController>());
  mainTableView_->setDataSource(weakAs<KSLeftSideViewController>());
  return mainTableView_;
}

const std::shared_ptr<kit::View>& KSLeftSideViewController::sectionOneHeaderView() {
  if (sectionOneHeaderView_) return sectionOneHeaderView_;
  sectionOneHeaderView_ = std::make_shared<kit::View>(kit::Rect{0, 0, kMenuWidth, kSectionHeaderHeight});
  sectionOneHeaderView_->setBackgroundColor(tableColor());
  auto title = std::make_shared<kit::Label>(kit::Rect{15, 0, 120, kSectionHeaderHeight});
  title->setText("基本情况");
  title->setFont(kit::Font::boldSystemFontOfSize(15));
  title->setTextColor(rgb(144, 190, 93));
  sectionOneHeaderView_->addSubview(title);

  auto button = std::make_shared<kit::Button>(kit::Rect{140, 2, 80, 30});
  button->setBackgroundColor(rgb(121, 232, 54));
  button->layer()->setCornerRadius(3);
  button->setImage(kit::Image::imageNamed("complete_profile_btn_n"));
  button->setTitle("完善资料");
  button->setTitleColor(rgb(36, 72, 16));
  button->setTitleColor(kit::Color::lightGrayColor(), kit::ControlStateHighlighted);
  button->titleLabel()->setFont(kit::Font::boldSystemFontOfSize(13));
  // Opposite insets of 5 points move the image left and the title right, widening the gap by 10
  // points without changing the space the content takes.
  button->setImageEdgeInsets({0, -5, 0, 5});
  button->setTitleEdgeInsets({0, 5, 0, -5});
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  button->addAction(
      [weak](kit::Control&) {
        if (auto self = weak.lock()) self->completeProfileButtonTouchUpInsideAction();
      },
      kit::ControlEventTouchUpInside);
  sectionOneHeaderView_->addSubview(button);
  return sectionOneHeaderView_;
}

const std::shared_ptr<kit::View>& KSLeftSideViewController::sectionTwoHeaderView() {
  if (sectionTwoHeaderView_) return sectionTwoHeaderView_;
  sectionTwoHeaderView_ = std::make_shared<kit::View>(kit::Rect{0, 0, kMenuWidth, kSectionHeaderHeight});
  sectionTwoHeaderView_->setBackgroundColor(tableColor());
  for (const auto& button : sectionTwoButtons()) sectionTwoHeaderView_->addSubview(button);
  return sectionTwoHeaderView_;
}

const std::vector<std::shared_ptr<kit::Button>>& KSLeftSideViewController::sectionTwoButtons() {
  // The three buttons are made together and kept, so the vector is either empty or complete and
  // its positions match the panel indexes.
  if (!sectionTwoButtons_.empty()) return sectionTwoButtons_;
  const double width = kMenuWidth / 3;
  auto selected = kit::Image::imageNamed("segment_btn_s");
  if (selected) selected = selected->resizableImageWithCapInsets({2, 2, 2, 3});
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  for (int i = 0; i < 3; ++i) {
    auto button = std::make_shared<kit::Button>(kit::Rect{i * width, 0, width, kSectionHeaderHeight});
    button->setTitle(kPanels[i].title);
    button->setBackgroundImage(kit::Image::imageNamed(kSegmentImages[i]));
    button->setBackgroundImage(selected, kit::ControlStateSelected);
    button->titleLabel()->setFont(kit::Font::systemFontOfSize(15));
    button->setTitleColor(rgb(127, 127, 127));
    button->setTitleColor(rgb(51, 160, 206), kit::ControlStateSelected);
    // The tag carries the panel index: the action subtracts kSegmentTagBase again, so the third
    // button, tagged base + 2, selects panel 2.
    button->setTag(kSegmentTagBase + i);
    button->addAction(
        [weak](kit::Control& sender) {
          auto self = weak.lock();
          // The control arrives as the general type; the action runs only when it really is a
          // button and the menu still exists.
          if (auto* tapped = dynamic_cast<kit::Button*>(&sender); self && tapped)
            self->segmentedButtonTouchUpInsideAction(*tapped);
        },
        kit::ControlEventTouchUpInside);
    sectionTwoButtons_.push_back(button);
  }
  return sectionTwoButtons_;
}

const std::shared_ptr<KSCompleteProfileModel>& KSLeftSideViewController::answerFetcherModel() {
  if (!answerFetcherModel_) answerFetcherModel_ = std::make_shared<KSCompleteProfileModel>();
  return answerFetcherModel_;
}

// --- Life cycle ---

void KSLeftSideViewController::loadView() {
  // Cleared flags do not prevent the first fetch, because an empty answer store is reason enough
  // to ask the service.
  shouldForceUpdatePersonalAnswer = shouldForceUpdateFamilyAnswer = shouldForceUpdateHabitAnswer = false;
  kit::ViewController::loadView();
  const std::string store = KSAppConfiguration::appStoreBundleIdentifier();
  // An unset store identifier counts as not being the store version, so the level badge is then
  // shown. This must precede mainTableView(), which builds the header and with it the badge.
  isAppstoreVersion_ = !store.empty() && kit::Bundle::mainBundle()->bundleIdentifier() == store;
  view()->addSubview(mainTableView());
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  kit::NotificationCenter::defaultCenter()->addObserver(this, kUpdatePersonalCenterCompletionAnswerNotification,
                                                        nullptr, [weak](const kit::Notification& n) {
                                                          if (auto self = weak.lock())
                                                            self->didReceiveUpdateAnswerNotification(n);
                                                        });
}

void KSLeftSideViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  view()->setBackgroundColor(tableColor());
}

void KSLeftSideViewController::viewWillAppear(bool animated) {
  kit::ViewController::viewWillAppear(animated);
  showMemberOnHeader();
  mainTableView()->reloadData();
  // Without a signed-in member the segments are left as they are and no answers are requested.
  if (KSUserModel::isCurrentUserValid()) {
    currentSelectedIndex = 0;
    // Simulates a tap on the first segment, so selection, index and section reload go through the
    // same path as a real tap. When that segment is already selected the action returns at once,
    // which is why the panel is also bound directly on the next line.
    sectionTwoButtons().front()->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
    bindSectionTwoCellWithCurrentSelectedIndex(currentSelectedIndex);
  }
  auto guide = KSDataHelper::sharedInstance()->guideControlModel();
  const std::string name = className();
  // Before the guide page is first shown the table is scrolled to its top. The offset is the
  // negative inset: with a top inset of 20 the resting position is y = -20, not 0.
  if (!guide->didShownGuidePageForClass(name))
    mainTableView()->setContentOffset({0, -mainTableView()->contentInset().top}, true);
  guide->showGuidePageForClass(name, [](bool) {});
}

// Nobody signed in: an empty name and the placeholder, whatever the logout
// left on the current user.
void KSLeftSideViewController::showMemberOnHeader() {
  const bool signedIn = KSUserModel::isCurrentUserValid();
  // The placeholder is supplied in both cases; signed out, no address is passed at all.
  kit::setImageWithURL(avatarImageView(), signedIn ? avatarURL() : std::nullopt,
                       kit::Image::imageNamed(kPlaceholderAvatar));
  setUserName(signedIn ? KSUserModel::text(KSUserModel::currentUser()->userName) : std::string(), "");
  // The level is a member's: nobody signed in, no level.
  if (userLevelImageView()) userLevelImageView()->setHidden(!signedIn);
}

// --- Answers ---

kit::Value& KSLeftSideViewController::answerArray(long index) {
  // Index 0 and 1 have their own stores and every other value falls through to the habits. Callers
  // therefore pass only indexes that passed validPanel.
  return index == 0 ? personalAnswerArray : index == 1 ? familyAnswerArray : habitAnswerArray;
}

bool& KSLeftSideViewController::forceUpdateFlag(long index) {
  return index == 0   ? shouldForceUpdatePersonalAnswer
         : index == 1 ? shouldForceUpdateFamilyAnswer
                      : shouldForceUpdateHabitAnswer;
}

// Handles two events in one notification. The listed keys mark panels as outdated, without
// fetching: the new answers are requested the next time such a panel is bound. If nobody is signed
// in by then, the notification is treated as a logout and the held answers are dropped.
void KSLeftSideViewController::didReceiveUpdateAnswerNotification(const kit::Notification& notification) {
  const kit::Value* keys = kit::find(notification.userInfo, "userInfo");
  if (keys && keys->is_array())
    for (const auto& element : *keys) {
      const kit::Value* key = kit::find(element, "key");
      // Elements without a string key are skipped, so one malformed entry does not stop the rest
      // from being handled.
      if (!key || !key->is_string()) continue;
      const std::string& k = key->get_ref<const std::string&>();
      if (k == "personal") shouldForceUpdatePersonalAnswer = true;
      else if (k == "family") shouldForceUpdateFamilyAnswer = true;
      else if (k == "habit") shouldForceUpdateHabitAnswer = true;
    }
  if (KSUserModel::isCurrentUserValid()) return;
  // A logout: nothing of the member stays in the menu.
  personalAnswerArray = kit::Value::array();
  familyAnswerArray = kit::Value::array();
  habitAnswerArray = kit::Value::array();
  basicInfoAnswers = kit::Value::array();
  // The cells are kept by this object and may be reused by the table, so emptying the stores alone
  // would leave the former member's answers visible in them.
  if (personalCell) personalCell->updateAnswers(personalAnswerArray);
  if (familyCell) familyCell->updateAnswers(familyAnswerArray);
  if (habitCell) habitCell->updateAnswers(habitAnswerArray);
  // The stores are cleared even without a view, but the calls below would build the header and the
  // table, which needs the view.
  if (!isViewLoaded()) return;
  showMemberOnHeader();
  mainTableView()->reloadData();
}

void KSLeftSideViewController::segmentedButtonTouchUpInsideAction(kit::Button& sender) {
  // A tap on the active segment changes nothing and starts no reload.
  if (sender.isSelected()) return;
  for (const auto& button : sectionTwoButtons()) button->setSelected(button.get() == &sender);
  // Set before the reload, because the table asks for the row's height and cell again and both
  // read this index. Asking for the cell also binds the panel, which starts a fetch if one is
  // needed.
  currentSelectedIndex = sender.tag() - kSegmentTagBase;
  mainTableView()->reloadSections({1}, kit::TableViewRowAnimation::Automatic);
}

// Fetches a panel's answers only when they are missing or marked outdated. For example, panel 1
// with held answers and a clear flag returns here without a request; after a "family" key the flag
// is set and question f1 is fetched again. A panel whose fetched result is empty is asked for
// again at each bind.
void KSLeftSideViewController::bindSectionTwoCellWithCurrentSelectedIndex(long index) {
  if (!KSUserModel::isCurrentUserValid() || !validPanel(index)) return;
  if (!answerArray(index).empty() && !forceUpdateFlag(index)) return;
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  // The index is captured with the request, so the reply lands in the panel that asked even if the
  // member has switched segments meanwhile.
  answerFetcherModel()->fetchProfileWithQuestionId(
      kPanels[index].questionCodes, [weak, index](const kit::OptError& error, const kit::Value& answers) {
        auto self = weak.lock();
        if (!self) return;
        // A stale reply changes neither the flag nor the stored answers; only the progress display
        // is removed.
        if (kit::isStaleReply(error)) {
          kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
          return;
        }
        // A failed fetch is tried again the next time the panel is bound.
        self->forceUpdateFlag(index) = error.has_value();
        // Storing and showing the answers is queued on the main loop, so it happens after this
        // callback. The weak reference is locked afresh there, since the menu may be gone by then.
        kit::dispatchMain([weak, index, answers] {
          auto self = weak.lock();
          if (!self) return;
          // Anything other than an array is stored as an empty one, so the paste methods and the
          // cells receive an array whatever the reply held.
          self->answerArray(index) = answers.is_array() ? answers : kit::Value::array();
          const kit::Value& held = self->answerArray(index);
          if (index == 0) self->pasteUserPersonalInfoOntoViewWithAnswer(held);
          else if (index == 1) self->pasteUserFamilyInfoOntoViewWithAnswer(held);
          else self->pasteUserHabitInfoOntoViewWithAnswer(held);
        });
        kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
      });
}

// Besides filling the personal cell, picks the answers that the basic row shows: questions 3, 4
// and 5 are kept, while 6 to 9 stay with the panel alone. The list is rebuilt from empty, so
// repeated calls do not pile up duplicates.
void KSLeftSideViewController::pasteUserPersonalInfoOntoViewWithAnswer(const kit::Value& answers) {
  basicInfoAnswers = kit::Value::array();
  for (const auto& answer : answers) {
    const kit::Value* code = kit::find(answer, "optionCode");
    auto question = code ? KSQuestionOptionCode::digitAt(*code, 1) : std::nullopt;
    if (question && *question >= 3 && *question <= 5) basicInfoAnswers.push_back(answer);
  }
  // The basic row reads basicInfoAnswers while it is being bound, so it is reloaded only after the
  // list is complete.
  mainTableView()->reloadRowsAtIndexPaths({kit::IndexPath::indexPathForRow(0, 0)},
                                          kit::TableViewRowAnimation::Automatic);
  // The cell is null until the table has asked for it; cellForRowAtIndexPath then gives the new
  // cell the stored answers.
  if (personalCell) personalCell->updateAnswers(answers);
}

void KSLeftSideViewController::pasteUserFamilyInfoOntoViewWithAnswer(const kit::Value& answers) {
  if (familyCell) familyCell->updateAnswers(answers);
}

void KSLeftSideViewController::pasteUserHabitInfoOntoViewWithAnswer(const kit::Value& answers) {
  if (habitCell) habitCell->updateAnswers(answers);
}

// Writes all six labels on each call, with empty text where a value is missing, so a reused cell
// keeps nothing from its earlier content. The user's fields are read only when a member is signed
// in.
void KSLeftSideViewController::bindBasicInfoOntoCell(KSLeftUserBaseInfoCell& cell) {
  const bool signedIn = KSUserModel::isCurrentUserValid();
  auto user = KSUserModel::currentUser();
  auto set = [](const std::shared_ptr<kit::Label>& label, const std::string& text) {
    if (label) label->setText(text);
  };
  // The unit is added only to a value that exists: "170" becomes "170cm", while an empty stature
  // stays empty instead of showing a bare "cm".
  const std::string stature = signedIn ? KSUserModel::text(user->stature) : std::string();
  set(cell.statureLabel(), stature.empty() ? "" : stature + "cm");
  set(cell.genderLabel(), signedIn && user->gender ? NSStringAddition::realTextForString(*user->gender) : "");
  set(cell.ageLabel(), signedIn && user->age ? NSStringAddition::realTextForString(*user->age) : "");
  std::string left, right, blood;
  if (signedIn)
    for (const auto& answer : basicInfoAnswers) {
      const kit::Value* code = kit::find(answer, "optionCode");
      auto question = code ? KSQuestionOptionCode::digitAt(*code, 1) : std::nullopt;
      if (!question) continue;
      const kit::Value* value = kit::find(answer, "answer");
      const std::string text = value ? NSStringAddition::realTextForString(*value) : std::string();
      // Several answers to question 5 are joined in order, so "x" and "y" show as "xy". For the
      // two eyesight questions a later answer replaces an earlier one.
      if (*question == 5) blood += text;
      else if (*question == 4) right = text;
      else if (*question == 3) left = text;
    }
  set(cell.eyeSightLeftLabel(), left);
  set(cell.eyeSightRightLabel(), right);
  set(cell.bloodTypeLabel(), blood);
}

// Lays out the header text from the avatar's frame. The avatar spans x 20 to 85, so the name
// starts at x 95, y 27. A name measuring 60 by 20 puts the level badge at x 155, y 30 and the
// brief text at x 95, y 47.
void KSLeftSideViewController::setUserName(const std::string& name, const std::string& briefProfileString) {
  auto label = userNameLabel();
  const kit::Rect avatar = avatarImageView()->frame();
  label->setText(name);
  label->setFrame({avatar.maxX() + 10, avatar.origin.y + 7, 140, 35});
  kit::Size fits = label->sizeThatFits({140, 35});
  // The measured size is capped at 140 by 35, so a long name cannot push the badge further right
  // than x 235.
  label->setFrame({avatar.maxX() + 10, avatar.origin.y + 7, std::min(fits.width, 140.0), std::min(fits.height, 35.0)});
  if (!isAppstoreVersion_ && userLevelImageView()) {
    kit::Rect level = userLevelImageView()->frame();
    level.origin = {label->frame().maxX(), label->frame().origin.y + 3};
    userLevelImageView()->setFrame(level);
  }
  briefProfileText()->setText(briefProfileString);
  briefProfileText()->setFrame({label->frame().origin.x, label->frame().maxY(), 150, 50});
}

// --- Picture and questionnaires ---

void KSLeftSideViewController::afterLoginGate(std::function<void(KSLeftSideViewController&)> next) {
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  KSUserModel::currentUser()->operationAuthorizeWithFinishBlock(
      [weak, next](bool authorized) {
        auto self = weak.lock();
        if (self && authorized) next(*self);
      },
      false);
}

void KSLeftSideViewController::userAvatarTapAction() {
  afterLoginGate([](KSLeftSideViewController& self) {
    // Only sources the device offers are listed, so the position of an entry varies. The choice is
    // therefore matched by title below, and changing a title means changing both places.
    std::vector<std::string> titles;
    if (kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerSourceType::PhotoLibrary))
      titles.push_back("相册");
    if (kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerSourceType::Camera)) titles.push_back("拍照");
    titles.push_back("取消");
    auto delegate = KSAppDelegateInterface::sharedDelegate();
    std::shared_ptr<kit::Window> window = delegate ? delegate->window() : nullptr;
    std::weak_ptr<KSLeftSideViewController> weak = self.weakAs<KSLeftSideViewController>();
    SimplifyActionSheet::actionSheetWithTitle(
        "更新头像", titles,
        [window](const std::shared_ptr<kit::ActionSheet>& sheet) {
          if (window) sheet->showInView(window);
        },
        [weak](long, const std::string& title) {
          auto self = weak.lock();
          if (!self) return;
          if (title == "相册") self->presentImagePickerWithSourceType(kit::ImagePickerSourceType::PhotoLibrary);
          else if (title == "拍照") self->presentImagePickerWithSourceType(kit::ImagePickerSourceType::Camera);
        },
        -1, static_cast<long>(titles.size()) - 1);
  });
}

void KSLeftSideViewController::presentImagePickerWithSourceType(kit::ImagePickerSourceType type) {
  auto picker = std::make_shared<kit::ImagePickerController>();
  picker->setSourceType(type);
  picker->setAllowsEditing(true);
  picker->setDelegate(weakAs<KSLeftSideViewController>());
  presentViewController(picker, true);
}

void KSLeftSideViewController::imagePickerControllerDidCancel(kit::ImagePickerController& picker) {
  // Makes the status bar visible again before the picker goes away.
  kit::Application::sharedApplication()->setStatusBarHidden(false);
  picker.dismissViewControllerAnimated(true);
}

void KSLeftSideViewController::imagePickerControllerDidFinishPickingMediaWithInfo(kit::ImagePickerController& picker,
                                                                                  const kit::ImagePickerInfo& info) {
  auto hud = kit::ProgressHUD::showHUDAddedTo(view(), true, true);
  hud->setLabelText("处理照片");
  // The edited picture is preferred, as the picker allows editing; the original serves when no
  // edited one is supplied.
  kit::ImagePtr image = info.editedImage ? info.editedImage : info.originalImage;
  std::weak_ptr<KSLeftSideViewController> weak = weakAs<KSLeftSideViewController>();
  if (image)
    KSUserModel::currentUser()->uploadUserAvatarWithImage(*image, [weak](const kit::OptError& error) {
      auto self = weak.lock();
      if (!self) return;
      // Another member signed in meanwhile: neither the alert nor the picture is theirs.
      const bool stale = kit::isStaleReply(error);
      if (error && !stale) KSDataHelper::tipsAlertWithTitle("上传头像失败", error->localizedDescription, "确定");
      else if (!error)
        kit::setImageWithURL(self->avatarImageView(), avatarURL(), kit::Image::imageNamed(kPlaceholderAvatar));
      kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    });
  else kit::ProgressHUD::hideAllHUDsForView(view(), true);
  // The picker closes without waiting for the upload, and the progress display stays on the menu
  // until the reply. When there was no picture no reply will come, so the branch above has already
  // removed it.
  picker.dismissViewControllerAnimated(true);
}

void KSLeftSideViewController::completeProfileButtonTouchUpInsideAction() {
  afterLoginGate([](KSLeftSideViewController& self) {
    kit::ProgressHUD::showHUDAddedTo(self.view(), true);
    auto home = std::make_shared<KSHistoricalInfoCollectionHomeViewController>();
    auto navigation = std::make_shared<KSMainNavigationViewController>();
    navigation->setViewControllers({home});
    auto delegate = KSAppDelegateInterface::sharedDelegate();
    auto presenter = delegate ? delegate->navigationController() : nullptr;
    std::weak_ptr<KSLeftSideViewController> weak = self.weakAs<KSLeftSideViewController>();
    auto hide = [weak] {
      if (auto self = weak.lock()) kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
    };
    // Normally the presentation's completion removes the progress display. Without a presenter, or
    // when the presentation is refused, that completion cannot be relied on, so it is removed
    // here.
    if (!presenter || !presenter->presentViewController(navigation, true, hide)) hide();
  });
}

// --- Table ---

std::shared_ptr<kit::TableViewCell> KSLeftSideViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                    const kit::IndexPath& indexPath) {
  // Passed to the nib loader along with the cell's name when a cell has to be made.
  auto self = sharedAs<KSLeftSideViewController>();
  if (indexPath.section == 0) {
    auto cell = std::dynamic_pointer_cast<KSLeftUserBaseInfoCell>(
        table.dequeueReusableCellWithIdentifier(kLeftBaseProfileCellIdentifier));
    if (!cell) cell = loadLeftUserInfoCell<KSLeftUserBaseInfoCell>("KSLeftUserBaseInfoCell", self);
    if (!cell) return std::make_shared<kit::TableViewCell>();
    bindBasicInfoOntoCell(*cell);
    return cell;
  }
  // An index outside the table falls back to the first panel, just as in heightForRowAtIndexPath;
  // the two must agree, or a cell would get another panel's height.
  const long index = validPanel(currentSelectedIndex) ? currentSelectedIndex : 0;
  const Panel& panel = kPanels[index];
  std::shared_ptr<kit::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(panel.identifier);
  // Remembers whether the cell is new, because a reused one has already received its answers
  // through the paste methods.
  const bool made = !cell;
  if (made) cell = loadLeftUserInfoCell<kit::TableViewCell>(panel.nibName, self);
  // The table needs a cell for each row, so a nib that yields none is replaced by a blank cell.
  if (!cell) return std::make_shared<kit::TableViewCell>();
  // The cell is remembered before the panel is bound, so that the reply to a fetch started below
  // finds it.
  if (index == 0) personalCell = std::dynamic_pointer_cast<KSLeftUserPersonalInfoCell>(cell);
  else if (index == 1) familyCell = std::dynamic_pointer_cast<KSLeftUserFamilyInfoCell>(cell);
  else habitCell = std::dynamic_pointer_cast<KSLeftUserLivingHabitCell>(cell);
  // The table asks for cells when it lays out, which may be after the
  // answers arrived: a new cell shows what is held.
  if (made && !answerArray(index).empty()) {
    if (personalCell && index == 0) personalCell->updateAnswers(personalAnswerArray);
    if (familyCell && index == 1) familyCell->updateAnswers(familyAnswerArray);
    if (habitCell && index == 2) habitCell->updateAnswers(habitAnswerArray);
  }
  bindSectionTwoCellWithCurrentSelectedIndex(index);
  return cell;
}

double KSLeftSideViewController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& indexPath) {
  // The basic row has a fixed height; the second section takes the height of the selected panel,
  // for example 340 for the family history.
  if (indexPath.section == 0) return kBaseRowHeight;
  return kPanels[validPanel(currentSelectedIndex) ? currentSelectedIndex : 0].rowHeight;
}

double KSLeftSideViewController::heightForHeaderInSection(kit::TableView&, long section) {
  // Taken from the header view itself, so the reported height and the view shown cannot differ.
  // This call may be what builds the view.
  return (section == 0 ? sectionOneHeaderView() : sectionTwoHeaderView())->frame().size.height;
}

std::shared_ptr<kit::View> KSLeftSideViewController::viewForHeaderInSection(kit::TableView&, long section) {
  return section == 0 ? sectionOneHeaderView() : sectionTwoHeaderView();
}

// Colours are applied just before display, which overrides whatever background the cell was loaded
// with and makes it match the table.
void KSLeftSideViewController::willDisplayCell(kit::TableView& table, kit::TableViewCell& cell,
                                               const kit::IndexPath& indexPath) {
  cell.setBackgroundColor(table.backgroundColor());
  if (indexPath.section == 0) cell.textLabel()->setTextColor(kit::Color::whiteColor());
}
