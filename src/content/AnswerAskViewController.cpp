#include "content/AnswerAskViewController.h"

std::shared_ptr<AnswerAskViewController> AnswerAskViewController::initWithTalkedWithDoctor(
    std::shared_ptr<KSMedicalDoctorModel> doctor) {
  auto controller = std::make_shared<AnswerAskViewController>();
  controller->doctor_ = std::move(doctor);
  return controller;
}
