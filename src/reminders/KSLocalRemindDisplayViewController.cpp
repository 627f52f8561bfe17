#include "reminders/KSLocalRemindDisplayViewController.h"

#include <mutex>

#include "ui/UIView+convenience.h"

namespace {

// One "label: value" paragraph; the member's own text is escaped, so "<"
// or "&" in it shows as typed.
std::string paragraph(const char* label, const std::optional<std::string>& value, bool lineBreakAfter) {
  std::string p = std::string("<p><font size=15 color='#404040'>") + label + "</font><font size=17 color='#202020'>" +
                  kit::escapeMarkup(value.value_or("")) + "</font></p>";
  return lineBreakAfter ? p + "<br>" : p;
}

}  // namespace

KSLocalRemindDisplayViewController::KSLocalRemindDisplayViewController()
    : KSEdgePanAbleViewController("KSLocalRemindDisplayViewController") {
  // The nib names the rich-text label; the screen may be made before anything registered it.
  static std::once_flag registered;
  std::call_once(registered, [] { kit::ClassRegistry::shared().registerClass<kit::RichTextLabel>("RichTextLabel"); });
  bindOutlet("contentLabel", contentLabel);
}

void KSLocalRemindDisplayViewController::viewDidLoad() {
  KSEdgePanAbleViewController::viewDidLoad();
  setTitle("自我计划");
  auto label = contentLabel.lock();
  if (!label) return;
  const auto& item = detailModel;
  std::string text = paragraph("标题：", item ? item->mainTitle : std::nullopt, true) +
                     paragraph("类型：", item ? item->contentUrlText : std::nullopt, true) +
                     paragraph("内容：", item ? item->subTitle : std::nullopt, false);
  label->setText(text);
  label->setFrame({16, 8, UIViewconvenience::frameWidth(*view()) - 32, 1});
  UIViewconvenience::setFrameSize(*label, label->optimumSize());
}
