#pragma once
// The sign-in screen, root of the modal sign-in flow the login gate presents.
// The member types a user name (mobile number or e-mail) and a password and
// signs in through the current user; the result block hears NO after each
// failed attempt, YES once signed in (after the flow has closed) and NO on
// Cancel (after the flow has closed). Remembered accounts fill the fields
// when the screen opens and are offered in a drop-down list under the
// user-name field, where one can be picked or deleted.
#include <functional>
#include <memory>
#include <string>

#include "core/UserInfoCell.h"
#include "kit/controllers/alert_view.h"
#include "kit/controllers/view_controller.h"
#include "kit/foundation/value.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/table_view.h"
#include "kit/views/text_field.h"

class KSLoginViewController : public kit::ViewController,
                              public kit::TextFieldDelegate,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate,
                              public kit::AlertViewDelegate,
                              public UserInfoCellDelegate {
 public:
  using LoginAuthorizeResult = std::function<void(bool authorized)>;

  static constexpr int kUserNameFieldTag = 4562;
  static constexpr int kPasswordFieldTag = 4563;
  static constexpr int kDeleteAlertTag = 1;
  static constexpr double kPanelHeight = 300;
  static constexpr double kMaxVisibleRows = 5;

  static std::shared_ptr<KSLoginViewController> initWithResultBlock(LoginAuthorizeResult result);
  explicit KSLoginViewController(LoginAuthorizeResult result = {});

  const LoginAuthorizeResult& loginAuthorizeResult() const { return loginAuthorizeResult_; }
  void setLoginAuthorizeResult(LoginAuthorizeResult result) { loginAuthorizeResult_ = std::move(result); }

  // The views, each made on first use.
  std::shared_ptr<kit::ImageView> logoImageView();
  std::shared_ptr<kit::Label> logoLabel();
  std::shared_ptr<kit::View> loginPanelView();
  std::shared_ptr<kit::TextField> userNameTextField();
  std::shared_ptr<kit::TextField> pwdTextField();
  std::shared_ptr<kit::Button> rememberPwdBtn();
  std::shared_ptr<kit::Button> findPwdBtn();
  std::shared_ptr<kit::Button> loginBtn();
  std::shared_ptr<kit::Button> registerBtn();
  std::shared_ptr<kit::View> bottomBar();
  const std::shared_ptr<kit::Button>& popUserListBtn() const { return popUserListBtn_; }
  const std::shared_ptr<kit::TableView>& userList() const { return userList_; }
  // The remembered accounts as last read ({"UserName": ...} entries), or null.
  const kit::Value& usersArray() const { return usersArray_; }
  double tableRowH() const { return tableRowH_; }

  void loadView() override;
  void viewDidLoad() override;
  // A touch on the screen's own view ends editing.
  void touchesBegan(const kit::Touches& touches) override;

  // Checks that both fields hold text, the user name first; with tips an
  // alert tells what is missing.
  bool isValidToLoginWithTipsShow(bool showTips);
  void loginButtonTouchUpInsideAction(kit::Control& sender);
  void registerButtonTouchUpInsideAction(kit::Control& sender);
  void rememberPwdButtonTouchUpInsideAction(kit::Control& sender);
  void forgetPwdButtonTouchUpInsideAction();
  // Closes the whole flow; with NO the result block is dropped first so it
  // is never called. The completion runs after the closing animation.
  void dismissSelfWithLoginSucceed(bool succeed, std::function<void()> completion);
  // The Cancel item: closes the flow, then answers NO.
  void dismissSelf();

  // --- Remembered accounts ---
  // Re-reads them and fills both fields from the newest one, if any.
  void fillLastUserAccountInfo();
  void popUserList(kit::Control& sender);
  void tapBlank(kit::GestureRecognizer& recognizer);
  // Asks before forgetting the account of the row.
  void userCellDeleteBtnAtRow(long row) override;
  // The list's height for n entries: n rows, at most five (the list scrolls).
  double userListHeightForCount(size_t count) const;

  // Text fields.
  bool textFieldShouldReturn(kit::TextField& field) override;
  bool textFieldShouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                              const std::string& replacement) override;
  bool textFieldShouldClear(kit::TextField& field) override;

  // The list.
  long numberOfSectionsInTableView(kit::TableView& table) override;
  long numberOfRowsInSection(kit::TableView& table, long section) override;
  std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table,
                                                            const kit::IndexPath& indexPath) override;
  double heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& indexPath) override;

  // The deletion alert.
  void alertViewClickedButtonAtIndex(kit::AlertView& alert, long buttonIndex) override;

 private:
  void addPopUserListBtn();
  // A field of the panel: its look, this screen as delegate, the image on its left.
  std::shared_ptr<kit::TextField> makeField(kit::Point centre, double width, const std::string& placeholder, int tag,
                                            const std::string& leftImage,
                                            const std::function<void(const std::shared_ptr<kit::TextField>&)>& own);
  void showUserList(bool shown);
  void updateUserListHeight();
  // After a successful sign-in with remember-password on.
  void rememberAccount(const std::string& userName, const std::string& password);
  // Puts the remembered password of `userName` into the password field once
  // the keychain answers; a later fill, or a password typed meanwhile, wins.
  void fillPasswordOf(const std::string& userName);
  // Nothing filled for the name: drops a fill still on its way.
  void setPasswordText(const std::string& text);

  LoginAuthorizeResult loginAuthorizeResult_;
  std::shared_ptr<kit::ImageView> logoImageView_;
  std::shared_ptr<kit::Label> logoLabel_;
  std::shared_ptr<kit::View> loginPanelView_;
  std::shared_ptr<kit::TextField> userNameTextField_, pwdTextField_;
  std::shared_ptr<kit::Button> rememberPwdBtn_, findPwdBtn_, loginBtn_, registerBtn_;
  std::shared_ptr<kit::View> bottomBar_;
  std::shared_ptr<kit::Button> popUserListBtn_;
  std::shared_ptr<kit::TableView> userList_;
  kit::Value usersArray_;
  double tableRowH_ = 35.0;
  long deleteRow_ = 0;
  uint64_t passwordFill_ = 0;  // the latest fill asked for
};
