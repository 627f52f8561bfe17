#include "kit/components/share_client.h"

#include "kit/foundation/shared.h"

namespace kit {

std::shared_ptr<SocialShareClient> SocialShareClient::shared() { return SharedInstance<SocialShareClient>::get(); }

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

void SocialShareClient::presentSnsIconSheetView(const std::shared_ptr<Object>&, SharePanel panel) {
  panels_.push_back(std::move(panel));
}

}  // namespace kit
