#pragma once
// The one gateway to the service's server: a form-encoded POST per API
// number, the reply envelope classified into success, business failure and
// transport failure, and an error report left for every transport failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/Api.h"
#include "kit/foundation/error.h"
#include "kit/foundation/object.h"
#include "kit/foundation/value.h"
#include "kit/net/reachability.h"
#include "kit/net/request_manager.h"

inline constexpr const char* kKSErrorCodeBusinessErrorDomain = "kKSErrorCodeBusinessErrorDomain";
inline constexpr const char* kKSUnknownErrorTypeText = "未知错误类型";
inline constexpr const char* kKSServerInternalErrorText = "服务器内部错误，请稍后重试。";
// The cookies the client keeps, in the data root.
inline constexpr const char* kKSCookieJarFile = "Cookies.txt";

class KSNetController : public kit::Object {
 public:
  // The reply object and the error. Success: the reply dictionary and no
  // error; business failure: the reply dictionary and the business error;
  // transport failure: null and the error (for an unreadable reply the
  // replacement of code 3840, with the received error under
  // userInfo "NSUnderlyingError").
  using FinishBlock = std::function<void(const kit::Value& responseObject, const kit::OptError& error)>;

  static std::shared_ptr<KSNetController> sharedInstance();
  KSNetController();  // the configured service host
  explicit KSNetController(std::string host);

  const std::string& host() const { return host_; }
  kit::HttpRequestManager& httpClient() { return httpClient_; }
  kit::HttpRequestManager& httpsClient() { return httpsClient_; }

  // Returns the queued operation's number, or 0 when no request could be
  // built (the completion then gets the error on a later turn of the main queue).
  uint64_t postHttpsWithAPI(Api api, const kit::Value& parameters, FinishBlock finish);
  // The same on `httpClient`, always taking accountId from the current user.
  uint64_t postHttpWithAPI(Api api, const kit::Value& parameters, FinishBlock finish);

  std::string fetchTotalURLPathWithAPIType(Api api, const std::string& baseUrl);
  std::string fetchLocalizedDescriptionWithErrorCode(const std::string& code, Api api);
  void separateErrorTypeForOperation(Api api, const kit::Value& postDict, const kit::Value& responseObject,
                                     const kit::OptError& transportError, const FinishBlock& finish);

  // The API map, read from the bundle on first use and kept.
  const kit::Value& url_rootMaps();
  std::shared_ptr<kit::Reachability> serverReachablility();

 private:
  uint64_t post(kit::HttpRequestManager& manager, Api api, kit::Value fields, FinishBlock finish);
  std::string host_;
  kit::HttpRequestManager httpClient_;
  kit::HttpRequestManager httpsClient_;
  std::optional<kit::Value> apiMap_;
  std::shared_ptr<kit::Reachability> reachability_;
};
