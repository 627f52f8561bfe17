#pragma once
// An HTTP client over libcurl: every transfer runs on one worker thread with
// the multi interface, and each completion is handed to a completion queue
// (the main queue unless told otherwise). Certificate and host checks are
// always on; there is no switch to turn them off.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/net/byte_budget.h"
#include "kit/runtime/executor.h"

namespace kit {

// Transport errors use the platform's URL error domain and codes, so callers
// that compare codes (time-out, no connection) read them as they expect.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorCannotDecodeContentData = -1016,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
};

inline constexpr double kDefaultTimeoutInterval = 30.0;
// A reply's body above this many bytes stops the transfer with
// kURLErrorDataLengthExceedsMaximum, as do headers above kMaximumHeaderBytes.
inline constexpr size_t kDefaultMaximumReplyBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaximumHeaderBytes = 64 * 1024;
// Redirects a request that follows them takes before it fails.
inline constexpr long kMaximumRedirects = 10;
// A cookie jar larger than this is not read, and no more of the cookies is
// written to it.
inline constexpr size_t kMaximumCookieJarBytes = 1024 * 1024;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Seconds the whole transfer may take (kURLErrorTimedOut past them); 0:
  // no bound on the whole, for transfers bounded by stallTimeoutInterval.
  double timeoutInterval = kDefaultTimeoutInterval;
  // Seconds the connection may take to be made (kURLErrorTimedOut past
  // them); 0: only timeoutInterval bounds it.
  double connectTimeoutInterval = 0;
  // Seconds over which the peer must send minimumBytesPerSecond on average,
  // the reply's headers included (kURLErrorTimedOut when it sends less,
  // measured over libcurl's last few seconds); 0: no such bound. With the
  // default of one byte a second: a transfer ends once nothing came for
  // the bound.
  double stallTimeoutInterval = 0;
  size_t minimumBytesPerSecond = 1;
  size_t maximumReplyBytes = kDefaultMaximumReplyBytes;
  // The budget the reply's body is held in (none: only maximumReplyBytes
  // bounds it). A body of known length takes its share at once, waiting
  // (the transfer paused, holding nothing) until it fits; one without a
  // length grows its share as it comes, paused while it holds nothing and
  // finds no room, and fails with kURLErrorDataLengthExceedsMaximum once,
  // holding part of itself, it finds no more (HttpResponse::roomWaitedFor
  // then the room it looked for, so it can be asked again once that
  // comes). A held body
  // must come at its length over kBudgetedBodySeconds at least, or it ends
  // (kURLErrorTimedOut), so no slow peer holds the budget long. The share
  // goes with the response (HttpResponse::bodyShare).
  std::shared_ptr<ByteBudget> bodyBudget;
  // Where a body of at most smallBodyBytes is held instead (none: in
  // bodyBudget whatever its length), so that small bodies find room however
  // much larger ones hold. One without a length moves to bodyBudget as it
  // grows past them.
  std::shared_ptr<ByteBudget> smallBodyBudget;
  size_t smallBodyBytes = 0;
  // Room taken beforehand for the body (of a length known from an earlier
  // try), so it never waits for it; the body grows past it as above.
  std::shared_ptr<BudgetShare> bodyRoom;
  // Pages and pictures follow 301, 302, 303, 307 and 308 to http and https
  // addresses, at most kMaximumRedirects of them; the response's url is the
  // last one. Otherwise a redirect is the reply itself (a service call is
  // never turned into another request).
  bool followsRedirects = false;
  // Runs once, on the completion queue before the completion, when the
  // reply's first status line arrives: the host answered.
  std::function<void()> answered;

  // The value of a header (case-insensitive name), or the empty text.
  std::string header(std::string_view name) const;
  void setHeader(std::string name, std::string value);
};

struct HttpResponse {
  std::string url;      // where the reply came from, after any redirect
  long statusCode = 0;  // 0 when no reply arrived
  // The MIME type without parameters, lower case ("text/html"), as valid
  // UTF-8 (other bytes read as U+FFFD).
  std::string mimeType;
  HttpHeaders headers;
  std::string body;
  // The body's share of the request's budget, if it had one: given back
  // once the last holder lets it go (keep it as long as the body's bytes).
  std::shared_ptr<BudgetShare> bodyShare;
  // The body's length, when its transfer waited for room in its budget and
  // then ended with a transport error (the peer may have given up on a
  // reader that stopped), or when the budget it was moved to had no room
  // for what it held (HttpClient::holdBodyIn), or when a body without a
  // length found no more room as it grew (the room it looked for): the
  // body may be asked for again with room taken first
  // (HttpRequest::bodyRoom). 0 otherwise.
  size_t roomWaitedFor = 0;

  std::string header(std::string_view name) const;
};

// A body held in a budget comes at least at its length over this many
// seconds (a 64 MB photo at 220 KB/s); a slower one ends.
inline constexpr double kBudgetedBodySeconds = 300;

class HttpClient {
 public:
  // The response (possibly partial) and the transport error, if any. A reply
  // with any status is a completed transfer; statuses are judged by callers.
  // The response is the completion's own: it may move the body away (a
  // page of megabytes handed on without a copy).
  using Completion = std::function<void(HttpResponse&, const OptError&)>;
  // Work on the finished reply that should not hold up the completion queue
  // (decoding a large body): runs on the worker thread just before the
  // completion is queued, and must not throw.
  using Preparation = std::function<void(const HttpResponse&, const OptError&)>;

  explicit HttpClient(Executor* completionQueue = nullptr);  // nullptr: the main queue
  ~HttpClient();                                             // transfers still running end with the cancelled error
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queues the transfer and returns at once. The completion runs exactly once,
  // on the completion queue.
  uint64_t send(HttpRequest request, Completion completion, Preparation prepare = nullptr);

  // Stops a transfer that is queued or running: its completion runs with
  // kURLErrorCancelled (unless it has finished already).
  void cancel(uint64_t transfer);

  // Transfers queued or running.
  size_t activeCount() const;
  // Whether the reply's headers began to arrive for a transfer still
  // running (false once it ended).
  bool answered(uint64_t transfer) const;
  // Bytes of the reply (headers and body) that came so far for a transfer
  // still running (0 once it ended).
  uint64_t receivedBytes(uint64_t transfer) const;
  // The body's length as the reply gave it, for a transfer still running
  // whose body began; 0 when it gave none (or once it ended).
  uint64_t bodyLength(uint64_t transfer) const;

  // The budget a running transfer's body is held in from now on, instead
  // of its request's (one within the same outermost budget), whatever its
  // length. A share the body holds already moves there; when it does not
  // fit, the transfer ends (kURLErrorDataLengthExceedsMaximum, with
  // HttpResponse::roomWaitedFor) and nothing stays held where it was.
  void holdBodyIn(uint64_t transfer, std::shared_ptr<ByteBudget> budget);

  // Keeps cookies as the platform's HTTP stack does for every app: each
  // reply's cookies are kept per host and sent back with the requests to
  // that host, and those with an expiry are written to `file` (0600) as a
  // reply sets one and read from it before the next transfer starts, so
  // they outlive the client. Both happen on the worker thread. Without a
  // jar (the default) no cookie is kept.
  void setCookieJar(std::filesystem::path file);

  // The client the application's request managers share.
  static std::shared_ptr<HttpClient> shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The error a finished transfer with the given libcurl result code reports.
Error urlErrorForCurlCode(int curlCode, const std::string& url, const std::string& detail = {});

}  // namespace kit
