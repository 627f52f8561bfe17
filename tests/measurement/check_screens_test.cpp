/*
 * Reads the message strip and the alert back as plain strings, empty when nothing is showing, so
 * that tests can compare text directly.
 */
#include "check_screens_test.h"

#include "kit/components/top_bar_message.h"
#include "ui/alert_driver.h"

namespace kstest {

std::string CheckScreensTest::messageIn(const kit::ViewPtr& view) {
  auto message = kit::TopBarMessage::currentMessageInView(view);
  return message ? message->title() : std::string();
}

std::string CheckScreensTest::alertText() {
  if (openAlertCount() == 0) return {};
  return alertTitle().value_or("") + "|" + alertMessage().value_or("");
}

}  // namespace kstest
