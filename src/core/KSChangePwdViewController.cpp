/*
 * Builds the password form, checks it locally and sends it through the current user model. The
 * fields are created in viewDidLoad, and the checks and the clear action read them directly, so
 * the view must be loaded before either runs. A failed request shows an alert and leaves the typed
 * texts in place. A successful one shows an alert whose block pops the screen.
 */
#include "core/KSChangePwdViewController.h"

#include <array>

#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "ui/KSMainScreen.h"
#include "ui/SimplifyAlertView.h"
#include "ui/UIView+ViewDraw.h"
#include "ui/base/NSString+Addition.h"

void KSChangePwdViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("修改密码");
  UIViewViewDraw::drawCommonBackGroundColor(*view());

  boardView_ = std::make_shared<kit::View>(kit::Rect{10, 10, KSMainScreen::width() - 20, 150});
  boardView_->setBackgroundColor(kit::Color::whiteColor());
  boardView_->layer()->setCornerRadius(3);

  const std::array<const char*, 3> placeholders{"旧密码", "新密码", "再次输入新密码"};
  // Pointers to the members let one loop build and store all three fields. Both arrays must keep
  // the same order, or a field would carry another one's placeholder.
  std::array<kit::TextFieldPtr*, 3> members{&oldPwdTextField_, &nnewPwdTextField_, &confirmPwdTextField_};
  for (size_t i = 0; i < placeholders.size(); ++i) {
    // Rows are 40 points apart: the tops lie at 15, 55 and 95, and the last field ends at 125
    // inside the 150-point board.
    auto field = UIViewViewDraw::textFieldWithFrame(
        {10, 15 + 40.0 * i, 280, 30}, 8, placeholders[i], kit::TextAlignment::Left, [](const kit::TextFieldPtr& f) {
          f->setBackground(kit::Image::imageNamed("login_input_bk"));
          f->setReturnKeyType(kit::ReturnKeyType::Next);
          f->layer()->setBorderWidth(1);
          f->layer()->setBorderColor(kit::Color::lightGrayColor().withAlphaComponent(0.2));
          f->setClearButtonMode(kit::TextFieldViewMode::Always);
        });
    // Every password is masked, the old one too: it is as secret as the new.
    field->setSecureTextEntry(true);
    field->setKeyboardType(kit::KeyboardType::ASCIICapable);
    boardView_->addSubview(field);
    *members[i] = field;
  }

  auto self = sharedAs<KSChangePwdViewController>();
  // The block captures the controller weakly, because the controller owns the button and a strong
  // capture would form a cycle.
  submitButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, self, "确认",
      [self = weakAs<KSChangePwdViewController>()](kit::Control&) {
        if (auto s = self.lock()) s->submitButtonTouchUpInsideAction();
      },
      "login_login_btn_n", "", "", [](const std::shared_ptr<kit::Button>&) {});
  cleanUpButton_ = UIViewViewDraw::buttonWithOriginNoramlBKImageName(
      {0, 0}, self, "清空",
      [self = weakAs<KSChangePwdViewController>()](kit::Control&) {
        if (auto s = self.lock()) s->cleanUpTouchUpInsideAction();
      },
      "login_login_btn_n", "", "", [](const std::shared_ptr<kit::Button>&) {});

  view()->addSubview(boardView_);
  view()->addSubview(submitButton_);
  view()->addSubview(cleanUpButton_);
  const double midX = view()->frame().width() / 2;
  // Measured from the board's bottom edge at 160, which puts the two centres at 200 and 260.
  submitButton_->setCenter({midX, boardView_->frame().maxY() + 40});
  cleanUpButton_->setCenter({midX, submitButton_->center().y + 60});
}

bool KSChangePwdViewController::isValidForSubmitWithTips(bool showTips) {
  const std::string oldPwd = oldPwdTextField_->text();
  const std::string newPwd = nnewPwdTextField_->text();
  const std::string confirmPwd = confirmPwdTextField_->text();
  // Stays null while no rule has failed. The rules run in order and the first failure wins, so
  // reuse of the old password is reported only once both new entries match.
  const char* message = nullptr;
  if (oldPwd.empty()) message = "旧密码不能为空";
  else if (!NSStringAddition::isValidPassword(newPwd)) message = "新密码长度为6-20";
  else if (confirmPwd.empty() || confirmPwd != newPwd) message = "两次输入的密码不一致";
  else if (oldPwd == confirmPwd) message = "新密码不能和旧密码相同";
  if (!message) return true;
  if (showTips) kit::TopBarMessage::showInView(view(), 0, message);
  return false;
}

void KSChangePwdViewController::submitButtonTouchUpInsideAction() {
  if (!isValidForSubmitWithTips(true)) return;
  auto self = sharedAs<KSChangePwdViewController>();
  // The reply block holds the controller strongly, so it is still there to show the outcome.
  KSUserModel::currentUser()->changePasswordWithOldPwd(
      oldPwdTextField_->text(), nnewPwdTextField_->text(), [self](const kit::OptError& error, const kit::Value&) {
        if (error) {
          KSDataHelper::tipsAlertWithTitle("提交出错", error->localizedDescription, "确定");
          return;
        }
        SimplifyAlertView::alertWithTitle(
            "修改成功", "请牢记您的新密码",
            [self](long) {
              // The screen may have left its navigation controller before the alert is answered,
              // hence the test.
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
            },
            "确定", std::vector<kit::Value>{});
      });
}

void KSChangePwdViewController::cleanUpTouchUpInsideAction() {
  confirmPwdTextField_->setText("");
  nnewPwdTextField_->setText("");
  oldPwdTextField_->setText("");
}

void KSChangePwdViewController::touchesBegan(const kit::Touches& touches) {
  KSEdgePanAbleViewController::touchesBegan(touches);
  // Ends editing for the whole view, so it does not matter which field has the focus.
  view()->endEditing(true);
}
