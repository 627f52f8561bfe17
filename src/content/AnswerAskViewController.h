#pragma once
// The question-and-answer conversation with one doctor. So far only what
// the notification routing needs: made with its doctor, pushed on a stack.
// The conversation itself joins this class with the rest of the doctors'
// screens.
#include <memory>

#include "core/KSMedicalDoctorModel.h"
#include "kit/controllers/view_controller.h"

// Posted by the application delegate, without object, when a doctor's
// message arrives while the application runs; the user information is the
// push payload (its "senderId" is the sending doctor's id).
inline constexpr const char* kReceivedNewChartMessageNotification = "kReceivedNewChartMessageNotification";

class AnswerAskViewController : public kit::ViewController {
 public:
  static std::shared_ptr<AnswerAskViewController> initWithTalkedWithDoctor(
      std::shared_ptr<KSMedicalDoctorModel> doctor);

  const std::shared_ptr<KSMedicalDoctorModel>& talkedWithDoctor() const { return doctor_; }

 private:
  std::shared_ptr<KSMedicalDoctorModel> doctor_;
};
