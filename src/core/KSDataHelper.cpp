/*
 * Gathers text, date, hexadecimal and random-number conversions with a few alert and view helpers.
 * Most are static and keep nothing between calls. The shared instance is needed for the members it
 * holds, such as the data-input setting, which is backed by the user defaults, and the guide
 * model, which lives in memory.
 */
#include "core/KSDataHelper.h"

#include <cstdio>
#include <random>

#include "core/KSViewGuidePageControlModel.h"
#include "kit/controllers/navigation_controller.h"
#include "kit/foundation/date_formatter.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/user_defaults.h"
#include "kit/views/view.h"
#include "ui/SimplifyAlertView.h"

namespace {

// Gives 0 to 15 for a digit in either case ('7' is 7, 'b' and 'B' are 11) and -1 for any other
// character, which callers must test before using the value.
int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The search resumes after the inserted text, so a replacement is never scanned again. `from` must
// not be empty, since an empty text matches at every position.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Checks the outer shape only: an array whose entries are all dictionaries. Keys and values are
// not looked at, and an empty array passes.
bool isDataInputArray(const kit::Value& v) {
  if (!v.is_array()) return false;
  for (const auto& entry : v)
    if (!entry.is_object()) return false;
  return true;
}

}  // namespace

std::shared_ptr<KSDataHelper> KSDataHelper::sharedInstance() { return kit::SharedInstance<KSDataHelper>::get(); }

const std::shared_ptr<KSViewGuidePageControlModel>& KSDataHelper::guideControlModel() {
  if (!guideControlModel_) guideControlModel_ = std::make_shared<KSViewGuidePageControlModel>();
  return guideControlModel_;
}

void KSDataHelper::tipsAlertWithTitle(const std::optional<std::string>& title,
                                      const std::optional<std::string>& message, const std::string& cancelBtnTitle) {
  SimplifyAlertView::alertWithTitle(title, message, AlertViewResultBlock(), cancelBtnTitle, std::vector<kit::Value>());
}

// Reads the defaults on each call and overwrites the member, so the content behind a returned
// reference can change with the next call. Copy it if it must stay the same.
const kit::Value& KSDataHelper::manualDataInputConfigurations() {
  auto defaults = kit::UserDefaults::standardUserDefaults();
  kit::Value stored = defaults->objectForKey(kUserDataInputConfigurationKey);
  if (isDataInputArray(stored)) {
    manualDataInputConfigurations_ = std::move(stored);
  } else {
    manualDataInputConfigurations_ =
        kit::Value::array({{{"Type_0", true}}, {{"Type_2", true}}, {{"Type_6", true}}, {{"Type_9", true}}});
    defaults->setObject(manualDataInputConfigurations_, kUserDataInputConfigurationKey);
    defaults->synchronize();
  }
  return manualDataInputConfigurations_;
}

std::string KSDataHelper::fetchRightNowTimeStringWithFormat(std::string_view format) {
  return kit::wireDateText(kit::Date::now(), format);
}

std::string KSDataHelper::fetchRightNowTimeStringWithFormatyyyyMMddHHmmss() {
  return fetchRightNowTimeStringWithFormat("yyyy-MM-dd HH:mm:ss");
}

std::string KSDataHelper::getFormattedStringFromData(const kit::Bytes& data) { return kit::hexText(data); }

// Reads two digits per byte, high half first: "4a6F" gives 74 and 111. The first pair with a
// non-digit ends the reading and keeps the bytes before it; a single digit left at the end is
// ignored, so "4a6" gives only 74.
kit::Bytes KSDataHelper::hexDataFromString(std::string_view text) {
  kit::Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hexDigit(static_cast<unsigned char>(text[i]));
    const int lo = hexDigit(static_cast<unsigned char>(text[i + 1]));
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string KSDataHelper::filterHTMLLabelString(const std::optional<std::string>& text) {
  if (!text) return {};
  std::string s = *text;
  // Entities are replaced before tags are removed, so an escaped tag such as "&lt;b&gt;" becomes
  // "<b>" and is dropped like a real one. For example, "<p>a&nbsp;b-c</p>" ends as "abc".
  replaceAll(s, "&nbsp;", "");
  replaceAll(s, "&quot;", "\"");
  replaceAll(s, "&lt;", "<");
  replaceAll(s, "&gt;", ">");
  replaceAll(s, "&emsp;", "");
  // Tags and line feeds become "-", and then every "-" goes: dropping them
  // all at once gives the same text.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      // A "<" with no ">" after it is no tag and stays as text, so "3 < 5" is kept whole.
      size_t close = s.find('>', i + 1);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    if (s[i] == '\n' || s[i] == '-') continue;
    out.push_back(s[i]);
  }
  // Trims spaces and tabs at both ends; a text with nothing else gives an empty result.
  const size_t b = out.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = out.find_last_not_of(" \t");
  return out.substr(b, e - b + 1);
}

std::optional<kit::Date> KSDataHelper::fetchDateWithTimeString(std::string_view text) {
  return kit::wireDate(text, "yyyy-MM-dd HH:mm:ss");
}

// Both ends are included: from 3 to 5 the span is 3, the remainder is 0 to 2 and the result 3 to
// 5. A reversed range returns `from`.
int64_t KSDataHelper::getRandomIntegerFrom(int64_t from, int64_t to) {
  if (to < from) return from;
  // One engine per thread, seeded once, so calls on different threads share no state and need no
  // lock.
  static thread_local std::mt19937 engine{std::random_device{}()};
  const uint64_t span = static_cast<uint64_t>(to - from) + 1;
  return from + static_cast<int64_t>(engine() % span);
}

void KSDataHelper::showAlertViewForHealthJournalPostResult(
    const kit::Value& result, const std::shared_ptr<kit::ViewController>& currentViewController) {
  // Level 1 has a fixed title. Otherwise the title is the analysis result followed by "警告" for
  // level 2 or "危险" for any other level.
  const int64_t level = kit::integerValue(kit::objectForKey(result, "level"));
  const std::string title =
      level == 1 ? "体温正常"
                 : kit::stringValue(kit::objectForKey(result, "analysisResult")) + (level == 2 ? "警告" : "危险");
  std::string message;
  if (const kit::Value* advices = kit::find(result, "advices"); advices && advices->is_array()) {
    for (const auto& advice : *advices) {
      if (!message.empty()) message += "\n\n";
      message += kit::stringValue(advice);
    }
  }
  // The alert's block holds the screen weakly, so an open alert does not keep it alive; if the
  // screen has gone, the button does nothing more.
  std::weak_ptr<kit::ViewController> weak = currentViewController;
  SimplifyAlertView::alertWithTitle(
      title, message,
      [weak](long buttonIndex) {
        auto screen = weak.lock();
        if (buttonIndex != 1 || !screen) return;
        if (auto nav = screen->navigationController()) nav->popViewControllerAnimated(true);
      },
      "继续记录", std::vector<kit::Value>{"返回上一层"});
}

void KSDataHelper::printfAllLayerForView(const std::shared_ptr<kit::View>& view) {
  static int depth = 0;  // shared by every call, as the nesting is
  if (!view) return;
  std::printf("%s%s:%s\n", std::string(static_cast<size_t>(depth), '\t').c_str(), view->className().c_str(),
              kit::stringFromRect(view->frame()).c_str());
  ++depth;
  // Loops over a copy of the list, so the list may change meanwhile. The depth must go up before
  // the loop and down after it, or later calls would print with the wrong indent.
  for (const auto& sub : std::vector(view->subviews())) printfAllLayerForView(sub);
  --depth;
}
