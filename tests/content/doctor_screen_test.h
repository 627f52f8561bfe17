#pragma once
// The doctors' screens as the member meets them: the application's tab bar
// with its look, the doctors tab as tab 1, a signed-in member, the fake
// server answering the directory, and a recording URL opener.
#include <memory>
#include <string>
#include <vector>

#include "content/KSHealthDoctorTableViewController.h"
#include "content_test.h"
#include "kit/components/progress_hud.h"
#include "kit/components/top_bar_message.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/controllers/tab_bar_controller.h"
#include "kit/foundation/shared.h"
#include "shell/KSAppDelegate.h"
#include "ui/recording_url_opener.h"
#include "ui/ui_driver.h"

namespace kstest {

class DoctorScreenTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    opener = RecordingURLOpener::install();
    KSHealthDoctorTableViewController::registerClass();
    delegate = KSAppDelegate::install();
    delegate->configGlobalUIAppearance();
    ui = std::make_unique<UIDriver>();
    tabs = delegate->tabBarController();
    kit::setRootViewController(ui->windowPtr(), tabs);
    ui->runUntilIdle();
  }
  void TearDown() override {
    settle();
    tabs.reset();
    delegate.reset();
    ui.reset();
    ContentTest::TearDown();
  }

  // Standing replies: the specialties, no personal doctor, no application,
  // and one page of the given directory doctors.
  void answerDirectory(const std::vector<kit::Value>& doctors, long pages = 1,
                       const std::vector<std::string>& specialties = {"心内科", "儿科", "全科"}) {
    kit::Value names = kit::Value::array();
    for (const auto& s : specialties) names.push_back(s);
    server->setReply(pathOf(Api::DoctorSpecialties), FakeReply::envelope(true, "0000", names));
    server->setReply(pathOf(Api::PersonalDoctor), noRecord());
    server->setReply(pathOf(Api::ApplyingDoctor), noRecord());
    server->setReply(pathOf(Api::DoctorList), contentPage(doctors, pages));
  }
  static std::vector<kit::Value> doctorsFrom(int first, int count) {
    std::vector<kit::Value> out;
    for (int i = first; i < first + count; ++i)
      out.push_back(doctorRecord(std::to_string(i), "D" + std::to_string(1000 + i), i % 2 ? "心内科,高血压" : "儿科"));
    return out;
  }

  // Shows the doctors tab and lets its loads finish.
  void openTab() {
    tabs->setSelectedIndex(1);
    finish();
  }
  // Lets transfers, their completions and the animations after them finish.
  void finish() {
    ui->runUntilIdle();
    settle();
    ui->advance(1);
    settle();
    ui->window().layoutIfNeeded();
  }

  // The application's end: the window lets go of the tab bar, the delegate
  // and the shared instances go (animations under way among them, never
  // ending) and nothing more runs.
  void closeApplication() {
    kit::setRootViewController(ui->windowPtr(), nullptr);
    tabs.reset();
    delegate.reset();
    kit::resetSharedInstances();
  }

  // The service goes down: what is under way ends, and every later request
  // finds nothing listening.
  void stopService() {
    settle();
    server.reset();
  }

  // Another tab, then the doctors tab again.
  void appearAgain() {
    tabs->setSelectedIndex(0);
    finish();
    tabs->setSelectedIndex(1);
    finish();
  }

  std::shared_ptr<KSHealthDoctorTableViewController> doctorsTab() {
    return std::dynamic_pointer_cast<KSHealthDoctorTableViewController>(delegate->healthDoctorTableVC());
  }
  std::shared_ptr<kit::NavigationController> doctorsNav() {
    return std::dynamic_pointer_cast<kit::NavigationController>(tabs->viewControllers().at(1));
  }
  // The record switch board's button that opens the keyboard.
  kit::ViewPtr openKeyboardButton() {
    for (const auto& b : ui->findAllByClass<kit::Button>())
      if (b->currentImage() == kit::Image::imageNamed("health_doctor_pop_keyboard_btn_n")) return b;
    return nullptr;
  }
  // The top-bar message shown in a view, if any.
  static std::optional<std::string> topBarMessage(const kit::ViewPtr& view) {
    auto message = kit::TopBarMessage::currentMessageInView(view);
    if (!message || message->isDismissing()) return std::nullopt;
    return message->title();
  }

  std::shared_ptr<RecordingURLOpener> opener;
  std::shared_ptr<KSAppDelegate> delegate;
  std::unique_ptr<UIDriver> ui;
  std::shared_ptr<kit::TabBarController> tabs;
};

}  // namespace kstest
