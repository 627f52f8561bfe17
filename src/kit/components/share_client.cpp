/*
 * Keeps an ordered record of the keys and share panels the application hands over, and offers
 * sharing through web pages. A panel request is filtered down to the platforms found in the page
 * table and shown as an action sheet. The sheet's delegate turns the chosen button back into a
 * platform and opens that platform's page with the text encoded into its address.
 */
#include "kit/components/share_client.h"

#include "kit/app/application.h"
#include "kit/controllers/alert_view.h"
#include "kit/foundation/shared.h"
#include "kit/foundation/url.h"
#include "kit/views/window.h"

namespace kit {

std::shared_ptr<SocialShareClient> SocialShareClient::shared() { return SharedInstance<SocialShareClient>::get(); }

// The field holds the latest key, while the record grows by one entry with every call, repeats
// included.
void SocialShareClient::setAppKey(const std::string& appKey) {
  appKey_ = appKey;
  registrations_.push_back({"appKey", {appKey}});
}

void SocialShareClient::setWeChatAppId(const std::string& appId, const std::string& appSecret,
                                       const std::string& redirectURL) {
  registrations_.push_back({"wechat", {appId, appSecret, redirectURL}});
}

void SocialShareClient::openNewSinaSSOWithRedirectURL(const std::string& redirectURL) {
  registrations_.push_back({"sinaSSO", {redirectURL}});
}

void SocialShareClient::setQQWithAppId(const std::string& appId, const std::string& appKey,
                                       const std::string& redirectURL) {
  registrations_.push_back({"qq", {appId, appKey, redirectURL}});
}

void SocialShareClient::setSupportWebView(bool allowed) {
  registrations_.push_back({"qqWebView", {allowed ? "1" : "0"}});
}

bool SocialShareClient::isPlatformAvailable(SharePlatform) const { return false; }

bool SocialShareClient::handleOpenURL(const std::string&) { return false; }

namespace {

struct WebSharePage {
  const char* platform;
  const char* name;
  const char* page;  // the text follows, encoded
};
// Each address ends in an open query parameter, so the encoded text can simply be appended. The
// first entry also serves as the probe for whether web addresses can be opened.
constexpr WebSharePage kWebSharePages[] = {
    {"qzone", "QQ空间", "https://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?summary="},
    {"douban", "豆瓣", "https://www.douban.com/share/service?text="},
    {"sina", "新浪微博", "https://service.weibo.com/share/share.php?title="},
};

// The match is exact. The result points into the constant table, so it stays valid and nobody
// frees it; an unlisted platform gives null.
const WebSharePage* webPageOf(const std::string& platform) {
  for (const auto& page : kWebSharePages)
    if (platform == page.platform) return &page;
  return nullptr;
}

// Opens the chosen platform's page; the sheet's buttons are the cancel
// button, then the platforms in order.
class ShareSheetDelegate final : public Object, public ActionSheetDelegate {
 public:
  ShareSheetDelegate(std::vector<std::string> platforms, std::string text)
      : platforms_(std::move(platforms)), text_(std::move(text)) {}
  void actionSheetClickedButtonAtIndex(ActionSheet& sheet, long index) override {
    // Turns a button index into a platform index: with the first platform button at 1, button 2
    // gives platforms_[1], while a cancel button at 0 gives -1 and is ignored below.
    const long at = index - sheet.firstOtherButtonIndex();
    if (sheet.firstOtherButtonIndex() < 0 || at < 0 || at >= static_cast<long>(platforms_.size())) return;
    Application::sharedApplication()->openURL(SocialShareClient::webSharePage(platforms_[at], text_));
  }

 private:
  std::vector<std::string> platforms_;
  std::string text_;
};

}  // namespace

std::string SocialShareClient::webSharePage(const std::string& platform, const std::string& text) {
  const WebSharePage* page = webPageOf(platform);
  // Component encoding keeps an "&" or "#" in the text from ending the parameter early.
  return page ? page->page + percentEncode(text, UrlCharacters::Component) : std::string();
}

void SocialShareClient::presentSnsIconSheetView(const std::shared_ptr<Object>&, SharePanel panel) {
  // Recorded before any check, so a request that shows no sheet still appears in
  // presentedPanels().
  panels_.push_back(panel);
  auto window = Window::keyWindow();
  std::vector<std::string> platforms, names;
  // Both lists grow together, so a button's place matches its platform: "qq", "douban", "sina"
  // leaves two buttons, with "douban" at 0. The delegate must get this filtered list, not the
  // panel's own.
  for (const auto& platform : panel.platforms)
    if (const WebSharePage* page = webPageOf(platform)) {
      platforms.push_back(platform);
      names.emplace_back(page->name);
    }
  if (!window || platforms.empty() || !Application::sharedApplication()->canOpenURL(kWebSharePages[0].page)) return;
  auto delegate = std::make_shared<ShareSheetDelegate>(platforms, panel.text);
  // Without this reference the delegate would die when the function returns and a tap would reach
  // nobody. The next sheet shown replaces it.
  sheetDelegate_ = delegate;  // the sheet holds its delegate weakly
  auto sheet = std::make_shared<ActionSheet>("分享到", std::static_pointer_cast<ActionSheetDelegate>(delegate), "取消",
                                             std::nullopt, names);
  sheet->showInView(window);
}

}  // namespace kit
