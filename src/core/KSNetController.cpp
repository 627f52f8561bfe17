/*
 * Sends form posts for an API number and sorts the outcome into success, business failure or
 * transport failure before the caller's block hears of it. The two public post methods differ in
 * client and in how they settle accountId; both then go through post(), which builds the address
 * from the bundled map, queues the request and hands the outcome to separateErrorTypeForOperation.
 * That method expects the main queue and uses the same map for the texts of business errors.
 */
#include "core/KSNetController.h"

#include "core/KSAppConfiguration.h"
#include "core/KSCurrentMember.h"
#include "core/KSRequestFailureReport.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/paths.h"
#include "kit/foundation/property_list.h"
#include "kit/foundation/shared.h"
#include "kit/runtime/run_loop.h"
#include "kit/runtime/thread_check.h"
#include "ui/base/NSString+Addition.h"

namespace {

void configure(kit::HttpRequestManager& m) {
  // The service labels its JSON as HTML or plain text; nothing else is accepted.
  m.responseSerializer().acceptableContentTypes = {"text/html", "text/plain"};
}

// The caller gets a general server text, while the error actually received stays reachable in
// userInfo.
kit::Error replacementForUnreadableReply(const kit::OptError& received) {
  kit::Error e = kit::Error::make(kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode, kKSServerInternalErrorText);
  if (received) {
    e.userInfo["NSUnderlyingError"] = {{"domain", received->domain},
                                       {"code", received->code},
                                       {"localizedDescription", received->localizedDescription}};
  }
  return e;
}

}  // namespace

std::shared_ptr<KSNetController> KSNetController::sharedInstance() {
  return kit::SharedInstance<KSNetController>::get();
}

KSNetController::KSNetController() : KSNetController(KSAppConfiguration::serviceHost()) {}

// host_ is declared before both clients, so it is already set when they are built from it; the
// parameter has been moved from by then.
KSNetController::KSNetController(std::string host) : host_(std::move(host)), httpClient_(host_), httpsClient_(host_) {
  configure(httpClient_);
  configure(httpsClient_);
  // The phone keeps every app's cookies in the app's data, the service's
  // device cookie among them; both managers share one client.
  httpsClient_.client().setCookieJar(kit::paths::dataRoot() / kKSCookieJarFile);
}

const kit::Value& KSNetController::url_rootMaps() {
  if (!apiMap_) {
    kit::Value map =
        kit::readPropertyListFile(kit::Bundle::mainBundle()->pathForResource("NetConnectionAPI_Map", "plist"));
    // Content that isn't an array is kept as an empty map, so the file isn't read again and
    // lookups then fail their range checks.
    apiMap_ = map.is_array() ? std::move(map) : kit::Value::array();
  }
  return *apiMap_;
}

std::string KSNetController::fetchTotalURLPathWithAPIType(Api api, const std::string& baseUrl) {
  const kit::Value& map = url_rootMaps();
  const int number = apiNumber(api);
  // The API number is the position in the map, so 30 entries serve 0 to 29. The sign is tested
  // before the cast, which would turn -1 into a huge index.
  if (number < 0 || static_cast<size_t>(number) >= map.size()) return {};
  const kit::Value* url = kit::find(map[static_cast<size_t>(number)], "url");
  if (!url || !url->is_string()) return {};
  return baseUrl + "/" + url->get<std::string>();
}

// Looks the code up in the API's own "errorCode" table, so the same code can carry different texts
// for different APIs. A missing or empty message gives the unknown-error text.
std::string KSNetController::fetchLocalizedDescriptionWithErrorCode(const std::string& code, Api api) {
  const kit::Value& map = url_rootMaps();
  const int number = apiNumber(api);
  if (number >= 0 && static_cast<size_t>(number) < map.size()) {
    const kit::Value* codes = kit::find(map[static_cast<size_t>(number)], "errorCode");
    const kit::Value* message = codes ? kit::find(*codes, code) : nullptr;
    if (message && message->is_string() && !message->get<std::string>().empty()) return message->get<std::string>();
  }
  return kKSUnknownErrorTypeText;
}

uint64_t KSNetController::postHttpsWithAPI(Api api, const kit::Value& parameters, FinishBlock finish) {
  kit::Value fields = parameters.is_object() ? parameters : kit::Value::object();
  const std::string current = KSCurrentMemberAccountId();
  const kit::Value* given = kit::find(fields, "accountId");
  // An accountId the caller supplies wins; a missing or blank one is replaced by the current
  // member's, and when there is none the key is removed rather than sent blank.
  if (!given || NSStringAddition::isNullOrNilOrEmpty(*given)) {
    if (!current.empty()) fields["accountId"] = current;
    else fields.erase("accountId");
  }
  if (!parameters.is_object() && !parameters.is_null()) fields = parameters;  // refused below
  return post(httpsClient_, api, std::move(fields), std::move(finish));
}

uint64_t KSNetController::postHttpWithAPI(Api api, const kit::Value& parameters, FinishBlock finish) {
  kit::Value fields = parameters.is_object() ? parameters : kit::Value::object();
  const std::string current = KSCurrentMemberAccountId();
  // With no current account, even an accountId the caller passed is erased.
  if (!current.empty()) fields["accountId"] = current;
  else fields.erase("accountId");
  if (!parameters.is_object() && !parameters.is_null()) fields = parameters;
  return post(httpClient_, api, std::move(fields), std::move(finish));
}

uint64_t KSNetController::post(kit::HttpRequestManager& manager, Api api, kit::Value fields, FinishBlock finish) {
  const std::string url = fetchTotalURLPathWithAPIType(api, host_);
  // Describes the case of no address; the request builder is handed the same variable for its own
  // error.
  kit::Error error = kit::Error::make(kit::kRequestSerializationErrorDomain, kit::kURLErrorBadURL, "无法生成请求。",
                                      "no address for API " + std::to_string(apiNumber(api)));
  std::optional<kit::HttpRequest> request;
  if (!url.empty()) request = manager.requestWithMethod("POST", url, fields, &error);
  if (!request) {
    // Callers wait with their progress shown: tell them, on a later turn.
    kit::dispatchMain([finish = std::move(finish), error] {
      if (finish) finish(nullptr, error);
    });
    return 0;
  }
  std::weak_ptr<KSNetController> weak = weakAs<KSNetController>();
  // Moved only now, after the request was built from the fields. A failure report needs them
  // later, and both handlers share this one copy and one finish block.
  auto postDict = std::make_shared<kit::Value>(std::move(fields));
  auto done = std::make_shared<FinishBlock>(std::move(finish));
  auto handle = [weak, api, postDict, done](const kit::Value& object, const kit::OptError& e) {
    auto self = weak.lock();
    // If this controller is gone when the reply lands, the shared one classifies it, so the caller
    // is still answered.
    if (!self) self = KSNetController::sharedInstance();
    self->separateErrorTypeForOperation(api, *postDict, object, e, *done);
  };
  return manager.enqueue(
      std::move(*request),
      [handle](const kit::HttpResponse&, const kit::Value& object) { handle(object, std::nullopt); },
      [handle](const kit::HttpResponse&, const kit::Error& e) { handle(nullptr, e); });
}

void KSNetController::separateErrorTypeForOperation(Api api, const kit::Value& postDict,
                                                    const kit::Value& responseObject,
                                                    const kit::OptError& transportError, const FinishBlock& finish) {
  KS_ASSERT_MAIN_QUEUE();
  auto report = [&](const kit::Error& e) {
    // A failed error report isn't reported itself, otherwise each failure could set off the next.
    if (api != Api::ErrorReport) KSReportRequestFailure(fetchTotalURLPathWithAPIType(api, host_), postDict, e);
  };
  if (transportError) {
    report(*transportError);
    const bool unreadable = transportError->is(kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode);
    // The report above carries the error as received; only the caller gets the replacement.
    if (finish) finish(nullptr, unreadable ? replacementForUnreadableReply(transportError) : *transportError);
    return;
  }
  if (!responseObject.is_object()) {
    // An array, a bare text or an empty body is no envelope: unreadable.
    kit::Error received = kit::Error::make(kit::kCocoaErrorDomain, kit::kJSONReadingErrorCode,
                                           "未能读取数据，因为它的格式不正确。", "the reply is not a dictionary");
    report(received);
    if (finish) finish(nullptr, replacementForUnreadableReply(received));
    return;
  }
  const kit::Value* result = kit::find(responseObject, "result");
  // A missing result counts as false, so such a reply ends as a business failure.
  if (result && kit::boolValue(*result)) {
    if (finish) finish(responseObject, std::nullopt);
    return;
  }
  const kit::Value* code = kit::find(responseObject, "code");
  const std::string codeText = code ? NSStringAddition::realTextForString(*code) : std::string();
  kit::Error business = kit::Error::make(kKSErrorCodeBusinessErrorDomain, 0,
                                         fetchLocalizedDescriptionWithErrorCode(codeText, api), codeText);
  // The reply goes along with the error, so the caller can still read its other fields; no report
  // is made for this kind of failure.
  if (finish) finish(responseObject, business);
}

std::shared_ptr<kit::Reachability> KSNetController::serverReachablility() {
  // Monitoring starts with the first call, not with the controller; later calls share that one
  // monitor.
  if (!reachability_) {
    reachability_ = kit::Reachability::forHost(KSAppConfiguration::reachabilityHost());
    reachability_->setStatusChangeBlock([](kit::ReachabilityStatus) {});
    reachability_->startMonitoring();
  }
  return reachability_;
}
