#pragma once
// What every phone-number and SMS-code field does with keys: full-width
// digits are taken as ASCII, anything with a character that is no digit is
// refused whole with a word at the top of the window, and nothing typed
// before is lost.
#include <gtest/gtest.h>

#include <string>

#include "kit/components/top_bar_message.h"
#include "kit/views/text_field.h"
#include "kit/views/window.h"
#include "ui/ui_driver.h"

namespace kstest {

inline void expectTakesDigitsOnly(UIDriver& ui, const kit::TextFieldPtr& field) {
  ASSERT_TRUE(field);
  field->setText("");
  struct Row {
    const char* typed;
    const char* shown;  // the field's text after it
    bool refused;
  };
  const Row rows[] = {
      {"１３８", "138", false}, {"0０1", "138001", false}, {"a", "138001", true},
      {"１b", "138001", true},  {"-", "138001", true},     {"，", "138001", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    if (auto old = kit::TopBarMessage::currentMessageInView(ui.windowPtr())) old->dismiss(false);
    ASSERT_TRUE(ui.typeText(field, row.typed));
    EXPECT_EQ(field->text(), row.shown);
    auto message = kit::TopBarMessage::currentMessageInView(ui.windowPtr());
    EXPECT_EQ(message ? message->title() : "", row.refused ? "只能输入数字" : "");
  }
}

}  // namespace kstest
