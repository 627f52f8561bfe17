/*
 * Shows the member's profile as an editable table and saves it through the shared user record. The
 * controls are built on first use and kept as members, so loading, validation and saving read and
 * write the same objects that the table rows display, whether or not a row has been shown yet.
 * While a field is being edited, a transparent button covers the table; tapping it ends the
 * editing and scrolls the table back. Text fields report the start of editing through their
 * delegate, the birthday field through a notification. Titles, row controls and gender buttons are
 * matched by position, so their orders must change together.
 */
#include "core/KSUserProfileViewController.h"

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/foundation/notification_center.h"
#include "ui/KSMainScreen.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace {
// Shared by the control of each row, in the cell's content view: it ends at x = 135 + 170 = 305
// and y = 6 + 30 = 36.
const kit::Rect kRowControlFrame{135, 6, 170, 30};
}

// Takes its size from the view's bounds, so the first call has to come after the base loadView.
// The table gets weak references to this controller, which owns it, so the two do not keep each
// other alive.
const std::shared_ptr<kit::TableView>& KSUserProfileViewController::mainTableView() {
  if (!mainTableView_) {
    mainTableView_ = std::make_shared<kit::TableView>(view()->bounds(), kit::TableViewStyle::Plain);
    mainTableView_->setBackgroundColor(kit::Color::clearColor());
    mainTableView_->setDataSource(weakAs<KSUserProfileViewController>());
    mainTableView_->setDelegate(weakAs<KSUserProfileViewController>());
  }
  return mainTableView_;
}

const kit::ViewPtr& KSUserProfileViewController::sectionHeaderView() {
  if (!sectionHeaderView_) {
    sectionHeaderView_ = std::make_shared<kit::View>(kit::Rect{0, 0, KSMainScreen::width(), 40});
    sectionHeaderView_->setBackgroundColor(kit::Color::whiteColor());
    sectionHeaderView_->addSubview(
        UIViewViewDraw::labelWithFrame({20, 10, 200, 20}, "个人信息", kit::Font::systemFontOfSize(15),
                                       kit::Color::blackColor(), false, [](const std::shared_ptr<kit::Label>&) {}));
  }
  return sectionHeaderView_;
}

// The position of a title is its row number, and the size of this list is the row count. A new row
// needs a title here and a case at the same position in rowControl.
const std::vector<std::string>& KSUserProfileViewController::cellTipsTextArray() {
  if (cellTipsTextArray_.empty()) cellTipsTextArray_ = {"昵称", "电子邮箱", "微信号", "性别", "身份证号", "出生日期"};
  return cellTipsTextArray_;
}

// Builds the common look of the text rows. The delegate set here is what makes
// textFieldDidBeginEditing run for them; a field made another way would not raise the cover button
// by itself.
kit::TextFieldPtr KSUserProfileViewController::makeRowTextField() {
  std::weak_ptr<kit::TextFieldDelegate> delegate = weakAs<KSUserProfileViewController>();
  return UIViewViewDraw::textFieldWithFrame(
      kRowControlFrame, 8, "未填写", kit::TextAlignment::Right, [delegate](const kit::TextFieldPtr& f) {
        f->setBackground(kit::Image::imageNamed("login_input_bk"));
        f->layer()->setBorderWidth(1);
        f->layer()->setBorderColor(kit::Color::lightGrayColor().withAlphaComponent(0.2));
        f->setDelegate(delegate);
      });
}

const kit::TextFieldPtr& KSUserProfileViewController::nickNameTextField() {
  if (!nickNameTextField_) nickNameTextField_ = makeRowTextField();
  return nickNameTextField_;
}

const kit::TextFieldPtr& KSUserProfileViewController::emailTextField() {
  if (!emailTextField_) {
    emailTextField_ = makeRowTextField();
    emailTextField_->setKeyboardType(kit::KeyboardType::EmailAddress);
  }
  return emailTextField_;
}

const kit::TextFieldPtr& KSUserProfileViewController::weixinTextField() {
  if (!weixinTextField_) weixinTextField_ = makeRowTextField();
  return weixinTextField_;
}

const kit::TextFieldPtr& KSUserProfileViewController::identityCardNumberTextField() {
  if (!identityCardNumberTextField_) {
    identityCardNumberTextField_ = makeRowTextField();
    // A Chinese identity card number can end in the letter X, so a digits-only keyboard would not
    // be enough.
    identityCardNumberTextField_->setKeyboardType(kit::KeyboardType::ASCIICapable);
    identityCardNumberTextField_->setFont(kit::Font::systemFontOfSize(15));
  }
  return identityCardNumberTextField_;
}

// The order carries meaning: index 0 is "男" with code 1 and index 1 is "女" with code 2.
// refreshUserInfoDataWhenLoaded derives the code from the index, and saving reads index 0 as male.
const std::vector<std::shared_ptr<kit::Button>>& KSUserProfileViewController::genderPickButtonArray() {
  if (genderPickButtonArray_.empty()) {
    auto weak = weakAs<KSUserProfileViewController>();
    const std::pair<kit::Point, const char*> genders[] = {{{40, 2}, "男"}, {{90, 2}, "女"}};
    for (const auto& [origin, title] : genders) {
      auto button = UIViewViewDraw::buttonWithOriginNoramlImageName(
          origin, weak, title,
          [weak](kit::Control& sender) {
            if (auto self = weak.lock())
              self->genderSelectedButtonTouchUpInsideAction(static_cast<kit::Button&>(sender));
          },
          "gender_pick_btn_n", "gender_pick_btn_s", "",
          [](const std::shared_ptr<kit::Button>& b) {
            b->titleLabel()->setFont(kit::Font::systemFontOfSize(14));
            b->setTitleColor(kit::Color::darkGrayColor(), kit::ControlStateNormal);
            b->setTitleEdgeInsets({0, 5, 0, 0});
            b->setImageEdgeInsets({0, 0, 0, 12});
          });
      // Keeps the origin and fixes the size at 50 by 25. The buttons then span x from 40 to 90 and
      // from 90 to 140, side by side without overlap and inside the 170-wide gender view.
      button->setFrame({button->frame().origin, {50, 25}});
      genderPickButtonArray_.push_back(button);
    }
  }
  return genderPickButtonArray_;
}

const kit::ViewPtr& KSUserProfileViewController::genderSelectView() {
  if (!genderSelectView_) {
    genderSelectView_ = std::make_shared<kit::View>(kRowControlFrame);
    for (const auto& button : genderPickButtonArray()) genderSelectView_->addSubview(button);
  }
  return genderSelectView_;
}

// This field does not get the text delegate of makeRowTextField; its start of editing is followed
// through the notification observed in viewDidAppear.
const std::shared_ptr<KSDateTimePickTextField>& KSUserProfileViewController::birthdayPickTextField() {
  if (!birthdayPickTextField_) {
    auto weak = weakAs<KSUserProfileViewController>();
    birthdayPickTextField_ = KSDateTimePickTextField::initWithFrame(
        kRowControlFrame, kit::DatePickerMode::Date,
        [](kit::DateFormatter& formatter) { formatter.setDateFormat("yyyy-MM-dd"); },
        [weak](kit::Date, const std::string& text) {
          if (auto self = weak.lock()) self->currentSelectedDate_ = text;
        });
    birthdayPickTextField_->setFont(kit::Font::systemFontOfSize(16));
  }
  return birthdayPickTextField_;
}

// Lies over the whole view to catch a tap outside the field being edited. It starts hidden,
// because while visible it would take the touches meant for the rows.
const std::shared_ptr<kit::Button>& KSUserProfileViewController::fullScreenButton() {
  if (!fullScreenButton_) {
    fullScreenButton_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
    fullScreenButton_->setFrame(view()->bounds());
    fullScreenButton_->setBackgroundColor(kit::Color::clearColor());
    fullScreenButton_->setHidden(true);
    fullScreenButton_->addTarget(sharedAs<KSUserProfileViewController>(),
                                 &KSUserProfileViewController::fullScreenButtonTouchUpInsideAction,
                                 kit::ControlEventTouchUpInside);
  }
  return fullScreenButton_;
}

// The base call comes first because both subviews are sized from the view's bounds. The button is
// added after the table so that it lies above it.
void KSUserProfileViewController::loadView() {
  KSEdgePanAbleViewController::loadView();
  view()->addSubview(mainTableView());
  view()->addSubview(fullScreenButton());
}

void KSUserProfileViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  auto weak = weakAs<KSUserProfileViewController>();
  navigationItem()->setRightBarButtonItem(
      kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Save, [weak](kit::BarButtonItem&) {
        if (auto self = weak.lock()) self->rightBarButtonDidTappedAction();
      }));
  UIViewViewDraw::drawCommonBackGroundColor(*view());
  setTitle("个人信息");
  setEdgesForExtendedLayout(kit::RectEdgeNone);

  // Shown before the fetch because the block can run before that call returns; shown afterwards,
  // the indicator would stay up with nothing left to hide it.
  kit::ProgressHUD::showHUDAddedTo(view(), true);
  auto self = sharedAs<KSUserProfileViewController>();
  // The error is ignored: the fields are filled from the record and the indicator is hidden in
  // either case.
  KSUserModel::currentUser()->fetchUserInfoWithFinishedBlock([self, weak](const kit::OptError&) {
    self->refreshUserInfoDataWhenLoaded();
    if (auto screen = weak.lock()) kit::ProgressHUD::hideAllHUDsForView(screen->view(), true);
  });
}

// Observes the date picker only between appearing and disappearing, so a picker on another screen
// does not scroll this one while it is off screen. viewDidDisappear must remove the same name for
// the same observer, or repeated appearances would add up.
void KSUserProfileViewController::viewDidAppear(bool animated) {
  KSEdgePanAbleViewController::viewDidAppear(animated);
  auto weak = weakAs<KSUserProfileViewController>();
  kit::NotificationCenter::defaultCenter()->addObserver(this, kDateTimePickerDidBecomeFirstResponderNotification,
                                                        nullptr, [weak](const kit::Notification&) {
                                                          if (auto self = weak.lock())
                                                            self->dateTimePickerDidbecomeFirstResponder();
                                                        });
}

void KSUserProfileViewController::viewDidDisappear(bool animated) {
  KSEdgePanAbleViewController::viewDidDisappear(animated);
  kit::NotificationCenter::defaultCenter()->removeObserver(this, kDateTimePickerDidBecomeFirstResponderNotification);
}

void KSUserProfileViewController::refreshUserInfoDataWhenLoaded() {
  auto user = KSUserModel::currentUser();
  emailTextField()->setText(KSUserModel::text(user->email));
  weixinTextField()->setText(KSUserModel::text(user->weixinNo));
  // A missing gender counts as 0, which matches neither button. Otherwise the code is the index
  // plus one: for code 2 the test is false at index 0 (0 + 1) and true at index 1 (1 + 1).
  const auto gender = user->gender ? kit::integerValue(*user->gender) : 0;
  for (size_t i = 0; i < genderPickButtonArray().size(); ++i)
    genderPickButtonArray()[i]->setSelected(gender == static_cast<long long>(i) + 1);
  identityCardNumberTextField()->setText(KSUserModel::text(user->identityCardNumber));
  birthdayPickTextField()->setText(KSUserModel::text(user->birthDate));
}

// The checks form a chain, so one message is shown at a time: the email first, then the identity
// number, then the nickname. The identity number may be left empty but must be valid once filled
// in, and a nickname of blanks alone counts as empty. With `showTips` false the result is returned
// without a message.
bool KSUserProfileViewController::isValidForSubmitWithTipsShow(bool showTips) {
  const char* message = nullptr;
  const std::string idNumber = identityCardNumberTextField()->text();
  if (!NSStringAddition::isE_Mail(emailTextField()->text())) message = "请输入正确的邮箱地址";
  else if (!idNumber.empty() && !NSStringAddition::isIdentityCardNumber(idNumber)) message = "请输入正确的身份证号码";
  else if (NSStringAddition::trimBlankAndNewLine(nickNameTextField()->text()).empty()) message = "昵称不能为空";
  if (!message) return true;
  if (showTips) kit::TopBarMessage::showInView(view(), 0, message);
  return false;
}

// Stops before any request when validation fails, after the tip has been shown. The values are
// read from the controls, not from the record, and the gender goes out as the text code "1" or
// "2".
void KSUserProfileViewController::rightBarButtonDidTappedAction() {
  if (!isValidForSubmitWithTipsShow(true)) return;
  const bool male = genderPickButtonArray()[0]->isSelected();
  kit::Value postDict{
      {"username", nickNameTextField()->text()},     {"idNumber", identityCardNumberTextField()->text()},
      {"birthday", birthdayPickTextField()->text()}, {"email", emailTextField()->text()},
      {"weixinNo", weixinTextField()->text()},       {"sex", male ? "1" : "2"}};
  // The strong reference keeps the screen and its view alive until the save is answered, since the
  // success message is placed in that view.
  auto self = sharedAs<KSUserProfileViewController>();
  KSUserModel::currentUser()->uploadUserInfoWithPostDict(postDict, [self](const kit::OptError& error) {
    if (error) KSDataHelper::tipsAlertWithTitle("保存出错", error->localizedDescription, "确定");
    else kit::TopBarMessage::showInView(self->view(), 0, "保存成功", kit::TopBarMessage::Type::Success);
  });
}

// Clears both buttons before selecting the tapped one, so exactly one is selected afterwards, and
// tapping the selected button again does not deselect it.
void KSUserProfileViewController::genderSelectedButtonTouchUpInsideAction(kit::Button& button) {
  for (const auto& b : genderPickButtonArray()) b->setSelected(false);
  button.setSelected(true);
}

// Raises the cover button in each case but moves the table only for a positive offset; 0 leaves
// the current scroll position alone.
void KSUserProfileViewController::showFullScreenButtonScrollingTo(double offsetY) {
  fullScreenButton()->setHidden(false);
  if (offsetY > 0) mainTableView()->setContentOffset({0, offsetY}, true);
}

// Compares addresses to find the row. Lower rows need more room: the identity number in row 4
// scrolls by 60 and the WeChat field in row 2 by 30, while the nickname and email in rows 0 and 1
// stay where they are.
void KSUserProfileViewController::textFieldDidBeginEditing(kit::TextField& field) {
  double offsetY = 0;
  if (&field == identityCardNumberTextField().get()) offsetY = 60;
  else if (&field == weixinTextField().get()) offsetY = 30;
  showFullScreenButtonScrollingTo(offsetY);
}

// The birthday is the last row and uses the same offset as the identity number above it.
void KSUserProfileViewController::dateTimePickerDidbecomeFirstResponder() { showFullScreenButtonScrollingTo(60); }

void KSUserProfileViewController::fullScreenButtonTouchUpInsideAction() {
  // When editing does not end, the cover button stays up and the offset is kept, so the next tap
  // can try again.
  if (!view()->endEditing(true)) return;
  fullScreenButton()->setHidden(true);
  mainTableView()->setContentOffset({0, 0}, true);
}

long KSUserProfileViewController::numberOfRowsInSection(kit::TableView&, long) {
  return static_cast<long>(cellTipsTextArray().size());
}

// Hands out the kept controls, not new ones, so what was typed or loaded stays with the control.
// The cases follow the order of cellTipsTextArray; a row outside 0 to 5 has no control.
kit::ViewPtr KSUserProfileViewController::rowControl(long row) {
  switch (row) {
    case 0: return nickNameTextField();
    case 1: return emailTextField();
    case 2: return weixinTextField();
    case 3: return genderSelectView();
    case 4: return identityCardNumberTextField();
    case 5: return birthdayPickTextField();
    default: return nullptr;
  }
}

std::shared_ptr<kit::TableViewCell> KSUserProfileViewController::cellForRowAtIndexPath(
    kit::TableView& table, const kit::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kUserProfileCellIdentifier);
  if (!cell) {
    cell = std::make_shared<kit::TableViewCell>(kit::TableViewCellStyle::Default, kUserProfileCellIdentifier);
    cell->setSelectionStyle(kit::TableViewCellSelectionStyle::None);
    // The control is added only when a cell is created, while the title below is set on each call.
    if (auto control = rowControl(indexPath.row)) cell->contentView()->addSubview(control);
  }
  if (indexPath.row >= 0 && indexPath.row < static_cast<long>(cellTipsTextArray().size()))
    cell->textLabel()->setText(cellTipsTextArray()[indexPath.row]);
  return cell;
}

kit::ViewPtr KSUserProfileViewController::viewForHeaderInSection(kit::TableView&, long) { return sectionHeaderView(); }

double KSUserProfileViewController::heightForHeaderInSection(kit::TableView&, long) {
  return sectionHeaderView()->frame().height();
}

double KSUserProfileViewController::heightForFooterInSection(kit::TableView&, long) { return 0.001; }

// Clears the cell's own background so that the one drawn on the controller's view shows through.
// The table's background is clear for the same reason, and an opaque one at either level would
// hide it.
void KSUserProfileViewController::willDisplayCell(kit::TableView&, kit::TableViewCell& cell, const kit::IndexPath&) {
  cell.setBackgroundColor(kit::Color::clearColor());
  cell.setBackgroundView(nullptr);
}
