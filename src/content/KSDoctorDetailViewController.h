#pragma once
// One doctor in full: photograph, job number, praise and popularity,
// specialties, telephone and introduction. From here the member applies to
// the doctor as personal doctor or withdraws a pending application, calls
// the doctor and opens the question-and-answer conversation. The view comes
// from the nib of the class's name.
#include <memory>

#include "core/KSEdgePanAbleViewController.h"
#include "core/KSMedicalDoctorModel.h"
#include "kit/views/button.h"
#include "kit/views/image_view.h"
#include "kit/views/label.h"
#include "kit/views/text_view.h"

// Posted, without object or user information, after an application for a
// personal doctor and after a withdrawal; the doctors tab refreshes on it.
inline constexpr const char* kReloadDoctorListNotificationAfterSetPersonalDoctor =
    "kReloadDoctorListNotificationAfterSetPersonalDoctor";

class KSDoctorDetailViewController : public KSEdgePanAbleViewController {
 public:
  KSDoctorDetailViewController();
  // The caller's doctor itself, so what changes here reaches the tab's rows.
  static std::shared_ptr<KSDoctorDetailViewController> initWithDoctorModel(
      std::shared_ptr<KSMedicalDoctorModel> doctor);

  std::shared_ptr<KSMedicalDoctorModel> doctorModel;

  const std::shared_ptr<kit::Label>& jobNumberLabel() const { return jobNumberLabel_; }
  const std::shared_ptr<kit::Label>& praiseCountLabel() const { return praiseCountLabel_; }
  const std::shared_ptr<kit::Label>& popularityCountLabel() const { return popularityCountLabel_; }
  const std::shared_ptr<kit::Label>& specialityLabel() const { return specialityLabel_; }
  const std::shared_ptr<kit::Button>& cotactButton() const { return cotactButton_; }
  const std::shared_ptr<kit::Button>& askAnswerButton() const { return askAnswerButton_; }
  const std::shared_ptr<kit::TextView>& descriptionTextView() const { return descriptionTextView_; }
  const std::shared_ptr<kit::ImageView>& avatarImageView() const { return avatarImageView_; }
  const std::shared_ptr<kit::Button>& setPersonlaDoctorButton() const { return setPersonlaDoctorButton_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void bindingDoctorDataToView();
  // After a failed detail fetch: the introduction, when the doctor has none, shows the failure's text.
  void showDetailLoadFailure(const std::string& text);
  void enableOrDisablePersonalDoctorButton();
  void setPersonalButtonAction(kit::Object* sender);
  void contactButtonAction(kit::Object* sender);
  void askAndAnswerButtonAction(kit::Object* sender);
  void applyAsPersonalDoctor();
  void cancelApplyAsPersonalDoctor();

 private:
  kit::ViewPtr hudHost();
  void layoutAskAnswerButton();
  kit::Rect askAnswerNibFrame_;
  std::shared_ptr<kit::Label> jobNumberLabel_, praiseCountLabel_, popularityCountLabel_, specialityLabel_;
  std::shared_ptr<kit::Button> cotactButton_, askAnswerButton_, setPersonlaDoctorButton_;
  std::shared_ptr<kit::TextView> descriptionTextView_;
  std::shared_ptr<kit::ImageView> avatarImageView_;
};
