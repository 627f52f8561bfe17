#pragma once
// The social-sharing client as the application sees it: the application's
// keys registered per platform at start-up, opened URLs and becoming active
// handed to it. No sharing platform's application is reachable from this
// desktop: the client records what it was given, in order, and answers every
// platform as unavailable and every URL as not its own; its share panel
// offers the platforms' web pages.
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/object.h"

namespace kit {

enum class SharePlatform { WeChat, QQ, Qzone, SinaWeibo };

class SocialShareClient : public Object {
 public:
  // One registration: what was registered and the values handed over.
  struct Registration {
    std::string what;  // "appKey", "wechat", "sinaSSO", "qq", "qqWebView"
    std::vector<std::string> values;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  static std::shared_ptr<SocialShareClient> shared();

  void setAppKey(const std::string& appKey);
  void setLogEnabled(bool enabled) { logEnabled_ = enabled; }
  bool isLogEnabled() const { return logEnabled_; }
  void setWeChatAppId(const std::string& appId, const std::string& appSecret, const std::string& redirectURL);
  void openNewSinaSSOWithRedirectURL(const std::string& redirectURL);
  void setQQWithAppId(const std::string& appId, const std::string& appKey, const std::string& redirectURL);
  void setSupportWebView(bool allowed);

  const std::vector<Registration>& registrations() const { return registrations_; }
  const std::string& appKey() const { return appKey_; }

  // Always false here: no platform's application is installed.
  bool isPlatformAvailable(SharePlatform platform) const;
  // An URL another program opened this one with: never a platform's answer here.
  bool handleOpenURL(const std::string& url);

  // A request for the share panel over a screen: the key, the text, the
  // image's name and the platforms offered, in order ("qq", "qzone",
  // "wxsession", "wxtimeline", "douban", "sina", "tencent", "renren").
  struct SharePanel {
    std::string appKey, text, imageName;
    std::vector<std::string> platforms;
    friend bool operator==(const SharePanel&, const SharePanel&) = default;
  };
  // No platform's application is reachable here: the panel is recorded, and
  // where the desktop can open web addresses it shows as a sheet of the
  // offered platforms that have a web share page ("QQ空间", "豆瓣",
  // "新浪微博"); the chosen one's page opens with the text in the desktop's
  // browser. Its delegate hears nothing.
  void presentSnsIconSheetView(const std::shared_ptr<Object>& controller, SharePanel panel);
  // The web share page of a platform with the text; empty for a platform
  // without one.
  static std::string webSharePage(const std::string& platform, const std::string& text);
  const std::vector<SharePanel>& presentedPanels() const { return panels_; }
  void applicationDidBecomeActive() { ++activations_; }
  int activationCount() const { return activations_; }

 private:
  std::string appKey_;
  bool logEnabled_ = false;
  std::vector<Registration> registrations_;
  int activations_ = 0;
  std::vector<SharePanel> panels_;
  std::shared_ptr<Object> sheetDelegate_;
};

}  // namespace kit
