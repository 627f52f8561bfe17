/*
 * Shows a doctor's details and lets the member apply for them as personal doctor, withdraw the
 * application, phone them or open a conversation. Each appearance fetches details into the shared
 * doctor model and then copies that model to the views. The personal-doctor button is driven by
 * comparing identifiers with those held by the current user. After a successful change the user
 * model is updated first, then the button, then the reload notification goes out, since each step
 * relies on the one before.
 */
#include "content/KSDoctorDetailViewController.h"

#include "content/AnswerAskViewController.h"
#include "core/KSDataHelper.h"
#include "core/KSUserModel.h"
#include "kit/app/application.h"
#include "kit/components/progress_hud.h"
#include "kit/components/remote_image.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/generation.h"
#include "kit/foundation/notification_center.h"
#include "kit/foundation/text.h"
#include "kit/runtime/run_loop.h"

namespace {

// Missing doctors and doctors without an identifier both give 0, so the comparisons below do not
// tell them apart.
int64_t idOf(const std::shared_ptr<KSMedicalDoctorModel>& doctor) {
  return doctor && doctor->doctorId ? kit::integerOfText(*doctor->doctorId) : 0;
}

void postReload() {
  kit::NotificationCenter::defaultCenter()->postNotificationName(kReloadDoctorListNotificationAfterSetPersonalDoctor);
}

}  // namespace

KSDoctorDetailViewController::KSDoctorDetailViewController()
    : KSEdgePanAbleViewController("KSDoctorDetailViewController") {
  // The strings must match the nib's outlet and action names letter for letter, unusual spellings
  // included.
  bindOutlet("jobNumberLabel", jobNumberLabel_);
  bindOutlet("praiseCountLabel", praiseCountLabel_);
  bindOutlet("popularityCountLabel", popularityCountLabel_);
  bindOutlet("specialityLabel", specialityLabel_);
  bindOutlet("cotactButton", cotactButton_);
  bindOutlet("askAnswerButton", askAnswerButton_);
  bindOutlet("descriptionTextView", descriptionTextView_);
  bindOutlet("avatarImageView", avatarImageView_);
  bindOutlet("setPersonlaDoctorButton", setPersonlaDoctorButton_);
  // The nib's objects live as long as the view, which this screen owns.
  bindAction("setPersonalButtonAction:", [this](kit::Object* sender) { setPersonalButtonAction(sender); });
  bindAction("contactButtonAction:", [this](kit::Object* sender) { contactButtonAction(sender); });
  bindAction("askAndAnswerButtonAction:", [this](kit::Object* sender) { askAndAnswerButtonAction(sender); });
}

std::shared_ptr<KSDoctorDetailViewController> KSDoctorDetailViewController::initWithDoctorModel(
    std::shared_ptr<KSMedicalDoctorModel> doctor) {
  auto screen = std::make_shared<KSDoctorDetailViewController>();
  // Has to be set before the view loads, because viewDidLoad already reads the doctor.
  screen->doctorModel = std::move(doctor);
  return screen;
}

// The one place that names the spinner's view, so that showing and hiding always address the same
// one.
kit::ViewPtr KSDoctorDetailViewController::hudHost() { return view(); }

void KSDoctorDetailViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("医生详情");
  // Needs only identifiers that are already held, so the button can be set without waiting for the
  // details.
  enableOrDisablePersonalDoctorButton();
  // Opened: the doctor's new-message mark goes at the tab's next reload.
  if (doctorModel) doctorModel->unreadAnswersCount = "0";
}

void KSDoctorDetailViewController::viewWillAppear(bool animated) {
  KSEdgePanAbleViewController::viewWillAppear(animated);
  // Without a doctor nothing is fetched, so nothing is waited for.
  if (!doctorModel) return;
  kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
  std::weak_ptr<KSDoctorDetailViewController> weak = weakAs<KSDoctorDetailViewController>();
  doctorModel->fetchDoctorDetailWithFinishedBlock([weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // A failed fetch shows what the doctor already holds.
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
    // Binding goes first because it writes the introduction, even an empty one; a failure text set
    // earlier would be overwritten.
    self->bindingDoctorDataToView();
    if (error && !kit::isStaleReply(error)) self->showDetailLoadFailure(error->localizedDescription);
  });
}

void KSDoctorDetailViewController::bindingDoctorDataToView() {
  if (!doctorModel) return;
  const KSMedicalDoctorModel& d = *doctorModel;
  if (jobNumberLabel_) jobNumberLabel_->setText(d.jobNumber.value_or(""));
  // A count of "12" reads "赞（12）"; a missing count leaves the brackets empty.
  if (praiseCountLabel_) praiseCountLabel_->setText("赞（" + d.praiseCount.value_or("") + "）");
  if (popularityCountLabel_) popularityCountLabel_->setText("人气（" + d.popularityCount.value_or("") + "）");
  if (specialityLabel_) specialityLabel_->setText(d.specialtyText.value_or(""));
  if (cotactButton_) cotactButton_->setTitle(d.telephone.value_or(""), kit::ControlStateNormal);
  if (descriptionTextView_) descriptionTextView_->setText(d.doctorDescription.value_or(""));
  if (avatarImageView_) {
    // Stays empty when the doctor has no picture address, and the placeholder is passed along
    // either way.
    std::optional<kit::URL> url;
    if (d.imageURL) url = kit::URL::withString(*d.imageURL);
    kit::setImageWithURL(avatarImageView_, url, kit::Image::imageNamed("doctor_placeHolder_avatar"));
  }
}

void KSDoctorDetailViewController::showDetailLoadFailure(const std::string& text) {
  // An introduction that never arrived says why, rather than staying empty.
  if (!doctorModel || !descriptionTextView_ || !doctorModel->doctorDescription.value_or("").empty()) return;
  descriptionTextView_->setText(text);
}

void KSDoctorDetailViewController::enableOrDisablePersonalDoctorButton() {
  if (!setPersonlaDoctorButton_) return;
  auto user = KSUserModel::currentUser();
  const int64_t shown = idOf(doctorModel);
  // The pending application is tested first, so it wins if the same doctor is also the personal
  // doctor, and the button then offers to withdraw it.
  if (shown == idOf(user->applyingPersonalDoctor)) {
    setPersonlaDoctorButton_->setHidden(false);
    setPersonlaDoctorButton_->setTitle("取消申请为私人医生", kit::ControlStateNormal);
  } else if (shown == idOf(user->personalDoctor)) {
    // There is nothing left to apply for, so the button disappears and the question button may
    // take its space.
    setPersonlaDoctorButton_->setHidden(true);
  } else {
    setPersonlaDoctorButton_->setHidden(false);
    setPersonlaDoctorButton_->setTitle("申请私人医生", kit::ControlStateNormal);
  }
  // Comes after the hidden state is settled, since the width is worked out from it.
  layoutAskAnswerButton();
}

// Reads setPersonlaDoctorButton_ without testing it; enableOrDisablePersonalDoctorButton has
// already returned when that outlet is missing, and another caller would have to check it too.
void KSDoctorDetailViewController::layoutAskAnswerButton() {
  if (!askAnswerButton_) return;
  // The question button shares the row with the personal-doctor button and
  // takes the whole row when that one is hidden.
  if (askAnswerNibFrame_.isEmpty()) askAnswerNibFrame_ = askAnswerButton_->frame();
  // Starts from the stored nib frame each time, so a widened button can shrink back. With a nib x
  // of 10 and the other button ending at 310, the width becomes 300 while that one is hidden.
  kit::Rect frame = askAnswerNibFrame_;
  if (setPersonlaDoctorButton_->isHidden()) frame.size.width = setPersonlaDoctorButton_->frame().maxX() - frame.x();
  askAnswerButton_->setFrame(frame);
}

void KSDoctorDetailViewController::setPersonalButtonAction(kit::Object*) {
  // The same comparison that chooses the button's title, so the action matches what the title
  // offers.
  if (idOf(doctorModel) == idOf(KSUserModel::currentUser()->applyingPersonalDoctor)) cancelApplyAsPersonalDoctor();
  else applyAsPersonalDoctor();
}

void KSDoctorDetailViewController::applyAsPersonalDoctor() {
  kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
  std::weak_ptr<KSDoctorDetailViewController> weak = weakAs<KSDoctorDetailViewController>();
  KSUserModel::currentUser()->applyDoctor(doctorModel, [weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // Hidden before the outcome is examined, so that the early returns below cannot leave the
    // spinner running.
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
    // A stale reply no longer concerns the current session, so it changes nothing and shows no
    // message.
    if (kit::isStaleReply(error)) return;
    if (error) {
      kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
      return;
    }
    const std::string jobNumber = self->doctorModel ? self->doctorModel->jobNumber.value_or("") : "";
    KSDataHelper::tipsAlertWithTitle(std::nullopt,
                                     "已经申请将“医生" + jobNumber + "”设置成为您的私人医生，请等待审批通过。", "确定");
    // The state change is queued behind the alert; the block takes the weak reference again
    // because the screen may close in between.
    kit::dispatchMain([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Must precede the button update, which reads this field, and the notification, whose
      // receivers may read it.
      KSUserModel::currentUser()->applyingPersonalDoctor = self->doctorModel;
      self->enableOrDisablePersonalDoctorButton();
      postReload();
    });
  });
}

void KSDoctorDetailViewController::cancelApplyAsPersonalDoctor() {
  kit::ProgressHUD::showHUDAddedTo(hudHost(), true);
  std::weak_ptr<KSDoctorDetailViewController> weak = weakAs<KSDoctorDetailViewController>();
  KSUserModel::currentUser()->cancelApplyDoctor(doctorModel, [weak](const kit::OptError& error) {
    auto self = weak.lock();
    if (!self) return;
    // Three outcomes: a real error is shown, success clears the application, and a stale reply
    // does neither. The spinner is removed in each case.
    if (error && !kit::isStaleReply(error)) {
      kit::TopBarMessage::showInView(self->view(), 0, error->localizedDescription);
    } else if (!error) {
      kit::dispatchMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the button is refreshed; otherwise the button would still offer to
        // withdraw the application.
        KSUserModel::currentUser()->applyingPersonalDoctor.reset();
        self->enableOrDisablePersonalDoctorButton();
        postReload();
      });
    }
    kit::ProgressHUD::hideAllHUDsForView(self->hudHost(), true);
  });
  postReload();
}

void KSDoctorDetailViewController::contactButtonAction(kit::Object*) {
  // Keeps only the digits, so "(12) 34-56" becomes "123456" and is opened as "tel:123456". Spaces,
  // brackets, dashes and a leading plus are dropped.
  std::string digits;
  if (doctorModel && doctorModel->telephone)
    for (char c : *doctorModel->telephone)
      if (c >= '0' && c <= '9') digits += c;
  // No number to dial: nothing to do.
  if (digits.empty()) return;
  const std::string url = "tel:" + digits;
  auto application = kit::Application::sharedApplication();
  // Asked first, so that a device unable to place calls gets a message instead of a tap without
  // effect.
  if (application->canOpenURL(url)) {
    application->openURL(url);
    return;
  }
  std::weak_ptr<KSDoctorDetailViewController> weak = weakAs<KSDoctorDetailViewController>();
  kit::dispatchMain([weak] {
    if (auto self = weak.lock()) kit::TopBarMessage::showInView(self->view(), 0, "您的设备不支持拨打电话！");
  });
}

void KSDoctorDetailViewController::askAndAnswerButtonAction(kit::Object*) {
  auto conversation = AnswerAskViewController::initWithTalkedWithDoctor(doctorModel);
  // Outside a navigation controller there is nowhere to push, and the new conversation screen is
  // simply released.
  if (auto nav = navigationController()) nav->pushViewController(conversation, true);
}
