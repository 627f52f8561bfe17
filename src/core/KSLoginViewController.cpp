/*
 * Lets a member sign in with a name and password, or go on to registration or password recovery,
 * and answers the caller's block with the outcome. The views are built on first use by accessors
 * that place themselves by one another's frames: password field by name field, buttons by password
 * field, logo by panel. Remembered names fill a drop-down list, and a chosen, typed or preloaded
 * name has its password fetched with a callback. One counter, passwordFill_, ties these paths
 * together so that an outdated reply cannot overwrite the field. Cancelling and succeeding close
 * the screen through the same method.
 */
#include "core/KSLoginViewController.h"

#include <algorithm>

#include "core/KSAppDelegateInterface.h"
#include "core/KSFindPwdBackViewController.h"
#include "core/KSLoginScreen.h"
#include "core/KSRegisterViewController.h"
#include "core/KSRememberedAccounts.h"
#include "core/KSUserModel.h"
#include "kit/components/progress_hud.h"
#include "kit/controllers/bar_button_item.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/text.h"
#include "kit/graphics/image.h"
#include "kit/views/gesture.h"
#include "kit/views/overlay.h"
#include "ui/KSMainScreen.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

namespace VD = UIViewViewDraw;

namespace {

constexpr double kFieldHeight = 40;
constexpr double kTallScreenHeight = 568;
constexpr double kLogoCaptionGap = 5;
// Shared by the two fields and the arrow button, so that the name field and the arrow beside it
// look like one box.
const kit::Color kFieldBackground = kit::Color::rgba(230 / 255.0, 230 / 255.0, 230 / 255.0);
const kit::Color kDarkText = kit::Color::blackColor();
constexpr const char* kCopyRightText = "2015 Kestova健康 版权所有";

// Turns a centre into a frame: centre (140, 25) with size 225 by 40 gives the origin (27.5, 5).
kit::Rect centredRect(kit::Point centre, kit::Size size) {
  return {centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height};
}

std::shared_ptr<kit::ImageView> imageViewNamed(const std::string& name) {
  auto view = std::make_shared<kit::ImageView>(kit::Image::imageNamed(name));
  view->sizeToFit();
  return view;
}

// The caption under the logo, as high as its text.
std::shared_ptr<kit::Label> makeLogoLabel() {
  auto label = VD::labelWithFrame({0, 0, KSMainScreen::width(), 0}, "Kestova健康", kit::Font::boldSystemFontOfSize(27),
                                  kit::Color::rgba(110 / 255.0, 217 / 255.0, 82 / 255.0), false,
                                  [](const std::shared_ptr<kit::Label>& label) {
                                    label->setTextAlignment(kit::TextAlignment::Center);
                                    label->setNumberOfLines(1);
                                  });
  // The label starts with height 0 and is measured only now, because the height depends on the
  // font and text set above.
  label->setFrame({0, 0, KSMainScreen::width(), label->sizeThatFits({KSMainScreen::width(), 100}).height});
  return label;
}

void showTipsAlert(const std::string& title, const std::string& message) {
  SimplifyAlertView::alertWithTitle(title, message, nullptr, std::string("确定"), std::vector<kit::Value>{});
}

}  // namespace

std::shared_ptr<KSLoginViewController> KSLoginViewController::initWithResultBlock(LoginAuthorizeResult result) {
  return std::make_shared<KSLoginViewController>(std::move(result));
}

KSLoginViewController::KSLoginViewController(LoginAuthorizeResult result) : loginAuthorizeResult_(std::move(result)) {}

std::shared_ptr<kit::ViewController> KSMakeLoginScreen(std::function<void(bool authorized)> result) {
  return KSLoginViewController::initWithResultBlock(std::move(result));
}

// --- Building the screen ---

void KSLoginViewController::loadView() {
  kit::ViewController::loadView();
  auto root = view();
  // The logo is placed by the panel, so this first call already builds the panel and, with it, the
  // tap areas. Those areas therefore enter the root view before the logo, the panel and the bottom
  // bar, and lie beneath them.
  root->addSubview(logoImageView());
  root->addSubview(logoLabel());
  root->addSubview(loginPanelView());
  root->addSubview(bottomBar());
}

void KSLoginViewController::viewDidLoad() {
  kit::ViewController::viewDidLoad();
  setTitle("登录");
  auto cancel = kit::BarButtonItem::itemWithSystemItem(kit::BarButtonSystemItem::Cancel);
  cancel->setTarget(sharedAs<KSLoginViewController>(), &KSLoginViewController::dismissSelf);
  navigationItem()->setRightBarButtonItem(cancel);
  view()->setBackgroundColor(kit::Color::whiteColor());
  // Comes last because it writes into the text fields, which loadView has built by now.
  fillLastUserAccountInfo();
}

std::shared_ptr<kit::ImageView> KSLoginViewController::logoImageView() {
  if (logoImageView_) return logoImageView_;
  logoImageView_ = imageViewNamed("app_login_logo");
  // Halfway between the bars' bottom and the panel's top, raised by the gap
  // that keeps the caption off it while the caption stays above the panel.
  const double barsBottom = 64, panelTop = loginPanelView()->frame().minY();
  // The field's frame is in the panel's coordinates, so the panel's top is added to get a position
  // on the screen: 160 + 5 = 165, or 205 + 5 = 210 with the lower panel.
  const double firstField = panelTop + userNameTextField()->frame().minY();
  // A separate label is made just for measuring. logoLabel() would take its place from the logo's
  // frame, which is not settled yet, and would keep that wrong place for good.
  const double caption = makeLogoLabel()->frame().height();
  double centreY = (barsBottom + panelTop) / 2 - kLogoCaptionGap;
  const kit::Size natural = logoImageView_->frame().size;
  if (centreY + natural.height / 2 + kLogoCaptionGap + caption > firstField) {
    // The short screen has no room for both at the logo's size: the logo is
    // drawn smaller, and the two stand together between the bars and the panel.
    const double side =
        std::max(0.0, std::min(natural.height, firstField - barsBottom - 3 * kLogoCaptionGap - caption));
    // The width shrinks by the same factor as the height, so the picture keeps its proportions.
    logoImageView_->setFrame({0, 0, natural.width * side / natural.height, side});
    centreY = barsBottom + kLogoCaptionGap + side / 2;
  }
  logoImageView_->setCenter({KSMainScreen::width() / 2, centreY});
  return logoImageView_;
}

std::shared_ptr<kit::Label> KSLoginViewController::logoLabel() {
  if (logoLabel_) return logoLabel_;
  const double top = logoImageView()->frame().maxY() + kLogoCaptionGap;
  logoLabel_ = makeLogoLabel();
  logoLabel_->setFrame({0, top, KSMainScreen::width(), logoLabel_->frame().height()});
  return logoLabel_;
}

std::shared_ptr<kit::View> KSLoginViewController::loginPanelView() {
  if (loginPanelView_) return loginPanelView_;
  const double width = KSMainScreen::width();
  const double screenHeight = kit::Screen::mainScreen()->bounds().height();
  // The lower position applies to a height of exactly 568 points; every other height gets 160.
  const double top = screenHeight == kTallScreenHeight ? 205 : 160;
  // The member is assigned before the subviews are added because addPopUserListBtn reads it
  // directly. The order of the calls below is also the stacking order inside the panel.
  loginPanelView_ = std::make_shared<kit::View>(kit::Rect{0, top, width, kPanelHeight});
  loginPanelView_->setBackgroundColor(kit::Color::clearColor());
  loginPanelView_->addSubview(userNameTextField());
  loginPanelView_->addSubview(pwdTextField());
  loginPanelView_->addSubview(rememberPwdBtn());
  loginPanelView_->addSubview(findPwdBtn());
  loginPanelView_->addSubview(loginBtn());
  loginPanelView_->addSubview(registerBtn());
  // The arrow, the tap areas and last the list, which lies over what is below it.
  addPopUserListBtn();
  return loginPanelView_;
}

std::shared_ptr<kit::TextField> KSLoginViewController::userNameTextField() {
  if (userNameTextField_) return userNameTextField_;
  // The centre is shifted 20 to the left to make room for the arrow button, which is as wide as
  // the field is high. At a screen width of 320 the field runs from 27.5 to 252.5 and the arrow
  // from there to 292.5, the same span as the password field's 265 points.
  userNameTextField_ = makeField({KSMainScreen::width() / 2 - 20, 25}, 225, "手机号/邮箱", kUserNameFieldTag,
                                 "login_user_name_left", [](const std::shared_ptr<kit::TextField>& field) {
                                   field->setTextColor(kit::Color::darkGrayColor());
                                   field->setKeyboardType(kit::KeyboardType::ASCIICapable);
                                   field->setReturnKeyType(kit::ReturnKeyType::Next);
                                 });
  return userNameTextField_;
}

std::shared_ptr<kit::TextField> KSLoginViewController::pwdTextField() {
  if (pwdTextField_) return pwdTextField_;
  // Placed 55 below the name field's centre: 25 + 55 = 80, so the field covers 60 to 100 within
  // the panel.
  const double centreY = userNameTextField()->center().y + 55;
  pwdTextField_ = makeField({KSMainScreen::width() / 2, centreY}, 265, "密码", kPasswordFieldTag, "login_pwd_left",
                            [](const std::shared_ptr<kit::TextField>& field) {
                              field->setSecureTextEntry(true);
                              field->setReturnKeyType(kit::ReturnKeyType::Join);
                            });
  return pwdTextField_;
}

std::shared_ptr<kit::TextField> KSLoginViewController::makeField(
    kit::Point centre, double width, const std::string& placeholder, int tag, const std::string& leftImage,
    const std::function<void(const std::shared_ptr<kit::TextField>&)>& own) {
  // This screen is the delegate of both fields, so the delegate methods below tell them apart by
  // comparing pointers.
  auto delegate = std::static_pointer_cast<kit::TextFieldDelegate>(sharedAs<KSLoginViewController>());
  auto field = VD::textFieldWithFrame(centredRect(centre, {width, kFieldHeight}), 0, placeholder,
                                      kit::TextAlignment::Left, [&](const std::shared_ptr<kit::TextField>& f) {
                                        f->setTag(tag);
                                        f->setFont(kit::Font::systemFontOfSize(20));
                                        f->setBackgroundColor(kFieldBackground);
                                        f->setClearButtonMode(kit::TextFieldViewMode::WhileEditing);
                                        f->setDelegate(delegate);
                                        // Runs after the common settings, so a field's own choices
                                        // win over them. The block captures by reference and must
                                        // therefore not be kept beyond this call.
                                        own(f);
                                      });
  field->setLeftView(imageViewNamed(leftImage));
  field->setLeftViewMode(kit::TextFieldViewMode::Always);
  return field;
}

std::shared_ptr<kit::Button> KSLoginViewController::rememberPwdBtn() {
  if (rememberPwdBtn_) return rememberPwdBtn_;
  const kit::Rect pwd = pwdTextField()->frame();
  auto self = sharedAs<KSLoginViewController>();
  std::weak_ptr<KSLoginViewController> weak = self;
  // Starts 8 below the password field, at y = 108 in the panel, and with its height of 40 has its
  // centre at 128. The recovery button takes its top from here and the sign-in button its centre,
  // so moving this one moves the others too.
  rememberPwdBtn_ = VD::buttonWithOriginNoramlImageName(
      {pwd.minX() + 15, pwd.maxY() + 8}, self, "记住密码",
      [weak](kit::Control& sender) {
        if (auto s = weak.lock()) s->rememberPwdButtonTouchUpInsideAction(sender);
      },
      "login_remeber_pwd_btn_n", "login_remeber_pwd_btn_s", "",
      [](const std::shared_ptr<kit::Button>& button) {
        button->setFrame({button->frame().origin, {100, kFieldHeight}});
        button->titleLabel()->setFont(kit::Font::systemFontOfSize(16));
        button->setTitleColor(kDarkText, kit::ControlStateNormal);
        // A title inset of 5 on the left and an image inset of 12 on the
        // right, as the platform applies them to centred content: each part
        // moves by half its inset and keeps its size (kit's button would
        // shrink the parts instead and squeeze the check image).
        button->setTitleEdgeInsets({0, 2.5, 0, -2.5});
        button->setImageEdgeInsets({0, -6, 0, 6});
        // Remembering is on from the start; the selected state is the only place where the choice
        // is kept, and signing in reads it from there.
        button->setSelected(true);
      });
  return rememberPwdBtn_;
}

std::shared_ptr<kit::Button> KSLoginViewController::findPwdBtn() {
  if (findPwdBtn_) return findPwdBtn_;
  auto self = sharedAs<KSLoginViewController>();
  std::weak_ptr<KSLoginViewController> weak = self;
  findPwdBtn_ = VD::buttonWithOriginNoramlImageName(
      {180, rememberPwdBtn()->frame().minY()}, self, "忘记密码？",
      [weak](kit::Control&) {
        if (auto s = weak.lock()) s->forgetPwdButtonTouchUpInsideAction();
      },
      "", "", "",
      [](const std::shared_ptr<kit::Button>& button) {
        button->setFrame({button->frame().origin, {100, kFieldHeight}});
        button->setUnderlinedTitle("忘记密码？", kit::ControlStateNormal);
        button->titleLabel()->setFont(kit::Font::systemFontOfSize(16));
        button->setTitleColor(kDarkText, kit::ControlStateNormal);
      });
  return findPwdBtn_;
}

std::shared_ptr<kit::Button> KSLoginViewController::loginBtn() {
  if (loginBtn_) return loginBtn_;
  auto self = sharedAs<KSLoginViewController>();
  std::weak_ptr<KSLoginViewController> weak = self;
  loginBtn_ = VD::buttonWithOriginNoramlBKImageName(
      {0, 0}, self, "登录",
      [weak](kit::Control& sender) {
        if (auto s = weak.lock()) s->loginButtonTouchUpInsideAction(sender);
      },
      "login_login_btn_n", "login_login_btn_n", "", [](const std::shared_ptr<kit::Button>&) {});
  // 50 below the centre of the row above, 128 + 50 = 178; the registration button follows another
  // 50 lower, at 228.
  loginBtn_->setCenter({pwdTextField()->center().x, rememberPwdBtn()->center().y + 50});
  return loginBtn_;
}

std::shared_ptr<kit::Button> KSLoginViewController::registerBtn() {
  if (registerBtn_) return registerBtn_;
  auto self = sharedAs<KSLoginViewController>();
  std::weak_ptr<KSLoginViewController> weak = self;
  const kit::Rect login = loginBtn()->frame();
  registerBtn_ = VD::buttonWithOriginNoramlBKImageName(
      {0, 0}, self, "注册",
      [weak](kit::Control& sender) {
        if (auto s = weak.lock()) s->registerButtonTouchUpInsideAction(sender);
      },
      "", "", "",
      [&](const std::shared_ptr<kit::Button>& button) {
        // Takes the sign-in button's size, since with no image of its own this button has nothing
        // else to match it by.
        button->setFrame({0, 0, login.width(), login.height()});
        button->setTitleColor(kDarkText, kit::ControlStateNormal);
        VD::drawBorderStyleWithBorderWidth(*button, 1, kit::Color::rgba(24 / 255.0, 24 / 255.0, 24 / 255.0), 3);
      });
  registerBtn_->setCenter({login.midX(), login.midY() + 50});
  return registerBtn_;
}

std::shared_ptr<kit::View> KSLoginViewController::bottomBar() {
  if (bottomBar_) return bottomBar_;
  auto background = imageViewNamed("copyRight_Label_bg");
  const double screenHeight = kit::Screen::mainScreen()->bounds().height();
  const kit::Size size = background->frame().size;
  // Placed against the lower edge of the screen and centred across it, using the image's own size.
  background->setFrame({(KSMainScreen::width() - size.width) / 2, screenHeight - size.height, size.width, size.height});
  auto label = std::make_shared<kit::Label>();
  label->setText(kCopyRightText);
  label->setFont(kit::Font::systemFontOfSize(13));
  label->setTextColor(kit::Color::whiteColor());
  label->setNumberOfLines(1);
  label->sizeToFit();
  auto lead = imageViewNamed("copyRight_Label_left");
  // The small image leads the text; the two are centred together.
  constexpr double kGap = 3;
  // Example: an image 12 wide and a text 185 wide make a total of 200. On a background 320 wide
  // the pair starts at 60, which puts the image's centre at 66 and the text's at 60 + 12 + 3 +
  // 92.5 = 167.5.
  const double total = lead->frame().width() + kGap + label->frame().width();
  const double left = (size.width - total) / 2;
  lead->setCenter({left + lead->frame().width() / 2, size.height / 2});
  label->setCenter({left + lead->frame().width() + kGap + label->frame().width() / 2, size.height / 2});
  background->addSubview(lead);
  background->addSubview(label);
  bottomBar_ = background;
  return bottomBar_;
}

// --- Signing in ---

void KSLoginViewController::touchesBegan(const kit::Touches& touches) {
  (void)touches;
  if (auto root = viewIfLoaded()) root->endEditing(true);
}

// Checks only that both fields hold something, the name first, so a single message appears even
// when both are empty. Without showTips the same check runs silently.
bool KSLoginViewController::isValidToLoginWithTipsShow(bool showTips) {
  std::string message;
  if (userNameTextField()->text().empty()) message = "请先输入用户名再登录";
  else if (pwdTextField()->text().empty()) message = "请输入密码";
  else return true;
  if (showTips) showTipsAlert("登录信息不完整", message);
  return false;
}

void KSLoginViewController::loginButtonTouchUpInsideAction(kit::Control&) {
  if (!isValidToLoginWithTipsShow(true)) return;
  auto root = view();
  root->endEditing(true);
  kit::ProgressHUD::showHUDAddedTo(root, true);
  // Name, password and choice are copied before the request starts, so the account remembered on
  // success is the one that was sent, whatever the fields hold when the reply comes.
  const std::string userName = userNameTextField()->text();
  const std::string password = pwdTextField()->text();
  const bool remember = rememberPwdBtn()->isSelected();
  // Held weakly so that a pending request does not keep a closed screen alive. If the screen is
  // gone when the reply comes, nothing more happens here: no alert, no remembered account, no
  // answer to the block.
  std::weak_ptr<KSLoginViewController> weak = sharedAs<KSLoginViewController>();
  KSUserModel::currentUser()->loginWithUserName(userName, password, remember,
                                                [weak, userName, password, remember](const kit::OptError& error) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  // Taken away before the outcome is looked at, so the
                                                  // indicator goes on failure as well as on success.
                                                  kit::ProgressHUD::hideAllHUDsForView(self->view(), true);
                                                  if (error) {
                                                    showTipsAlert("登录失败", error->localizedDescription);
                                                    // A failure answers false but leaves the screen open
                                                    // and the block in place, so a second try can still
                                                    // answer true.
                                                    if (self->loginAuthorizeResult_) self->loginAuthorizeResult_(false);
                                                    return;
                                                  }
                                                  if (remember) self->rememberAccount(userName, password);
                                                  // The block, not the screen, travels with the closing animation.
                                                  LoginAuthorizeResult result = self->loginAuthorizeResult_;
                                                  self->dismissSelfWithLoginSucceed(true, [result] {
                                                    if (result) result(true);
                                                  });
                                                });
}

void KSLoginViewController::registerButtonTouchUpInsideAction(kit::Control&) {
  // Registration answers the same block: YES once it has signed the member in.
  if (auto nav = navigationController())
    nav->pushViewController(KSRegisterViewController::initWithResultBlock(loginAuthorizeResult_), true);
}

void KSLoginViewController::rememberPwdButtonTouchUpInsideAction(kit::Control& sender) {
  // Only flips the check mark. Nothing is stored or forgotten until a sign-in succeeds.
  sender.setSelected(!sender.isSelected());
}

void KSLoginViewController::forgetPwdButtonTouchUpInsideAction() {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KSFindPwdBackViewController>(), true);
}

// Closes the flow by asking the app's tab bar controller to dismiss what it presents. With succeed
// false the stored block is dropped first, so callers that still want to answer it must hold their
// own copy inside the completion.
void KSLoginViewController::dismissSelfWithLoginSucceed(bool succeed, std::function<void()> completion) {
  if (!succeed) loginAuthorizeResult_ = nullptr;
  auto delegate = KSAppDelegateInterface::sharedDelegate();
  auto tabs = delegate ? delegate->tabBarController() : nullptr;
  // With nothing to close the completion still runs, so no answer is lost.
  if (!tabs || !tabs->dismissViewControllerAnimated(true, completion)) {
    if (completion) completion();
  }
}

void KSLoginViewController::dismissSelf() {
  // Dropped from the screen so a late sign-in reply cannot answer again.
  LoginAuthorizeResult result = loginAuthorizeResult_;
  dismissSelfWithLoginSucceed(false, [result] {
    if (result) result(false);
  });
}

// --- Remembered accounts ---

void KSLoginViewController::addPopUserListBtn() {
  // Uses the member, not the accessor: this runs while loginPanelView() is still filling the
  // panel, after the member has been set.
  auto panel = loginPanelView_;
  auto self = sharedAs<KSLoginViewController>();
  std::weak_ptr<KSLoginViewController> weak = self;
  const kit::Rect field = userNameTextField()->frame();

  popUserListBtn_ = kit::Button::buttonWithType(kit::ButtonType::Custom);
  // A square at the field's right end, with the field's height as its side.
  popUserListBtn_->setFrame({field.maxX(), field.minY(), field.height(), field.height()});
  popUserListBtn_->setBackgroundColor(kFieldBackground);
  auto down = kit::Image::imageNamed("arrow_down_login");
  popUserListBtn_->setBackgroundImage(down, kit::ControlStateNormal);
  popUserListBtn_->setBackgroundImage(down, kit::ControlStateHighlighted);
  // The selected state does double duty: it turns the arrow upward and is what popUserList reads
  // to learn whether the list is open.
  popUserListBtn_->setBackgroundImage(kit::Image::imageNamed("arrow_up_login"), kit::ControlStateSelected);
  popUserListBtn_->addTarget(
      self,
      [weak](kit::Control& sender) {
        if (auto s = weak.lock()) s->popUserList(sender);
      },
      kit::ControlEventTouchUpInside);
  panel->addSubview(popUserListBtn_);

  // Taps above the fields and below the buttons close the list and the keyboard.
  const double panelTop = panel->frame().minY();
  const double screenWidth = KSMainScreen::width();
  const double screenHeight = kit::Screen::mainScreen()->bounds().height();
  // Both areas are in the root view's coordinates, hence the added panel top. With the panel at
  // 160 and the field 5 below its top, the first area covers 0 to 165; the second runs from the
  // registration button's lower edge to the bottom of the screen.
  const kit::Rect areas[] = {{0, 0, screenWidth, panelTop + field.minY()},
                             {0, panelTop + registerBtn()->frame().maxY(), screenWidth,
                              screenHeight - panelTop - registerBtn()->frame().maxY()}};
  for (const kit::Rect& frame : areas) {
    auto area = std::make_shared<kit::View>(frame);
    area->setBackgroundColor(kit::Color::clearColor());
    auto tap = std::make_shared<kit::TapGestureRecognizer>();
    tap->addTarget(self, [weak](kit::GestureRecognizer& recognizer) {
      if (auto s = weak.lock()) s->tapBlank(recognizer);
    });
    area->addGestureRecognizer(tap);
    view()->addSubview(area);
  }

  // Hangs from the field's lower edge and is indented by the field's height. At a screen width of
  // 320 it spans 67.5 to 292.5, so it ends flush with the arrow button. The height stays 0 until
  // updateUserListHeight sets it from the number of accounts.
  userList_ = std::make_shared<kit::TableView>(kit::Rect{field.minX() + field.height(), field.maxY(), field.width(), 0},
                                               kit::TableViewStyle::Plain);
  userList_->setSeparatorStyle(kit::TableViewCellSeparatorStyle::SingleLine);
  userList_->setRowHeight(tableRowH_);
  userList_->setHidden(true);
  userList_->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
  userList_->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
  panel->addSubview(userList_);

  usersArray_ = KSRememberedAccounts::load();
}

void KSLoginViewController::fillLastUserAccountInfo() {
  usersArray_ = KSRememberedAccounts::load();
  // With nothing remembered, or stored data that is not an array, both fields stay empty.
  if (!usersArray_.is_array() || usersArray_.empty()) return;
  // The first entry of the list is the one offered on opening.
  const std::string name = KSRememberedAccounts::userNameAt(usersArray_, 0);
  userNameTextField()->setText(name);
  fillPasswordOf(name);
}

// Looks up the password of a remembered name and fills it in when the reply comes, provided
// nothing has changed meanwhile. Each request takes a new number: if this one got 5 and a later
// request or setPasswordText has raised the counter to 6, the reply for 5 is dropped.
void KSLoginViewController::fillPasswordOf(const std::string& userName) {
  const uint64_t fill = ++passwordFill_;
  const std::string shown = pwdTextField()->text();
  std::weak_ptr<KSLoginViewController> weak = weakAs<KSLoginViewController>();
  KSRememberedAccounts::passwordForUserName(userName, [weak, fill, shown](const std::string& password) {
    auto self = weak.lock();
    // The number alone does not notice typing in the password field, which leaves the counter as
    // it is. Comparing the text with what stood there at the start keeps a late reply from
    // overwriting what the member typed.
    if (!self || fill != self->passwordFill_ || self->pwdTextField_->text() != shown) return;
    self->pwdTextField_->setText(password);
  });
}

void KSLoginViewController::setPasswordText(const std::string& text) {
  // Raising the counter makes any lookup still under way outdated, so its reply cannot replace the
  // text set here.
  ++passwordFill_;
  pwdTextField()->setText(text);
}

double KSLoginViewController::userListHeightForCount(size_t count) const {
  // The height grows with the accounts up to kMaxVisibleRows rows and then stays put; further rows
  // are reached by scrolling. No accounts give 0.
  return static_cast<double>(std::min<size_t>(count, kMaxVisibleRows)) * tableRowH_;
}

void KSLoginViewController::updateUserListHeight() {
  // Stored data of another kind counts as empty, the same rule numberOfRowsInSection follows, so
  // height and rows agree.
  const size_t count = usersArray_.is_array() ? usersArray_.size() : 0;
  kit::Rect frame = userList_->frame();
  frame.size.height = userListHeightForCount(count);
  userList_->setFrame(frame);
}

// The one place that opens or closes the list, so that the arrow, the table's visibility and the
// overlay change together. Setting one of them elsewhere would leave popUserList judging by a
// wrong arrow state.
void KSLoginViewController::showUserList(bool shown) {
  popUserListBtn_->setSelected(shown);
  userList_->setHidden(!shown);
  if (!shown) {
    kit::withdrawOverlay(*userList_);
    return;
  }
  // Open over the fields: Escape closes it as a tap on the blank does.
  std::weak_ptr<KSLoginViewController> weak = sharedAs<KSLoginViewController>();
  kit::layOver(*userList_, {[weak] {
                              if (auto self = weak.lock()) {
                                self->showUserList(false);
                                self->view()->endEditing(true);
                              }
                            },
                            {}});
}

void KSLoginViewController::popUserList(kit::Control&) {
  if (popUserListBtn_->isSelected()) {
    showUserList(false);
    return;
  }
  // Size and rows are brought up to date before the list is shown, because usersArray_ can be
  // replaced while it is closed, for instance by typing in the name field, without the table being
  // told.
  updateUserListHeight();
  userList_->reloadData();
  showUserList(true);
}

void KSLoginViewController::tapBlank(kit::GestureRecognizer&) {
  showUserList(false);
  view()->endEditing(true);
}

void KSLoginViewController::userCellDeleteBtnAtRow(long row) {
  // The alert answers later and passes only a button index, so the row has to be kept until then.
  deleteRow_ = row;
  auto alert = std::make_shared<kit::AlertView>(
      std::string("删除该账号？"), std::nullopt,
      std::static_pointer_cast<kit::AlertViewDelegate>(sharedAs<KSLoginViewController>()), std::string("取消"),
      std::vector<std::string>{"确认"});
  alert->setTag(kDeleteAlertTag);
  alert->show();
}

void KSLoginViewController::alertViewClickedButtonAtIndex(kit::AlertView& alert, long buttonIndex) {
  // Index 0 is the cancel button and 1 the confirming one. The tag keeps the answer of another
  // alert from deleting an account.
  if (alert.tag() != kDeleteAlertTag || buttonIndex != 1) return;
  // The store removes the entry and returns the remaining list. That list must be in usersArray_
  // before the two calls below, which take the height and the rows from it.
  if (deleteRow_ >= 0) usersArray_ = KSRememberedAccounts::removeAtIndex(static_cast<size_t>(deleteRow_));
  updateUserListHeight();
  userList_->reloadData();
}

void KSLoginViewController::rememberAccount(const std::string& userName, const std::string& password) {
  // The returned list replaces the one held here. The table is not reloaded, since popUserList
  // does so before each opening.
  usersArray_ = KSRememberedAccounts::rememberUserName(userName, password);
}

// --- Text fields ---

bool KSLoginViewController::textFieldShouldReturn(kit::TextField& field) {
  if (&field == userNameTextField_.get()) {
    // Return in the name field moves on to the password instead of submitting.
    pwdTextField_->becomeFirstResponder();
  } else if (&field == pwdTextField_.get() && !pwdTextField_->text().empty()) {
    // Sends the button's own event, so the return key takes the same path as a tap, including the
    // check for an empty name. With an empty password the key does nothing here.
    loginBtn_->sendActionsForControlEvents(kit::ControlEventTouchUpInside);
    view()->endEditing(true);
  }
  return true;
}

bool KSLoginViewController::textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                                   const std::string& replacement) {
  // Edits of the password itself pass untouched; they neither clear anything nor raise the
  // counter.
  if (&field != userNameTextField_.get()) return true;
  // The name the field will hold once the edit is made, wherever it is made.
  const std::string candidate = kit::utf16Replacing(field.text(), range.location, range.length, replacement);
  usersArray_ = KSRememberedAccounts::load();
  bool remembered = false;
  for (size_t i = 0; usersArray_.is_array() && i < usersArray_.size(); ++i)
    remembered = remembered || KSRememberedAccounts::userNameAt(usersArray_, i) == candidate;
  // Emptied at once; a remembered name's password follows from the keychain.
  setPasswordText("");
  if (remembered) fillPasswordOf(candidate);
  return true;
}

bool KSLoginViewController::textFieldShouldClear(kit::TextField& field) {
  // Clearing the name also removes the password and voids a lookup still under way for the old
  // name.
  if (&field == userNameTextField_.get()) setPasswordText("");
  return true;
}

// --- The list ---

long KSLoginViewController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

long KSLoginViewController::numberOfRowsInSection(kit::TableView&, long) {
  return usersArray_.is_array() ? static_cast<long>(usersArray_.size()) : 0;
}

std::shared_ptr<kit::TableViewCell> KSLoginViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                 const kit::IndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<UserInfoCell>(table.dequeueReusableCellWithIdentifier(UserInfoCell::kReuseIdentifier));
  if (!cell) {
    cell = std::make_shared<UserInfoCell>(kit::TableViewCellStyle::Default, UserInfoCell::kReuseIdentifier,
                                          kit::Rect{0, 0, table.frame().width(), tableRowH_});
    // Set once, when the cell is made; a reused cell keeps it.
    cell->setDelegate(std::static_pointer_cast<UserInfoCellDelegate>(sharedAs<KSLoginViewController>()));
  }
  const auto row = static_cast<size_t>(indexPath.row);
  // Name and row are set on every pass, since a reused cell still carries those of the account it
  // showed before. After a deletion the rows below move up by one, and their cells need the new
  // numbers.
  cell->nameLabel()->setText(KSRememberedAccounts::userNameAt(usersArray_, row));
  cell->setCellRow(indexPath.row);
  return cell;
}

double KSLoginViewController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) { return tableRowH_; }

void KSLoginViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  const std::string name = KSRememberedAccounts::userNameAt(usersArray_, static_cast<size_t>(indexPath.row));
  userNameTextField()->setText(name);
  // Emptied first, so the former account's password does not stand beside the new name while the
  // lookup runs, or for good if it brings no reply.
  setPasswordText("");
  fillPasswordOf(name);
  showUserList(false);
  view()->endEditing(true);
}
