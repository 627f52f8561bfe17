/*
 * Fetches a resource over HTTP and judges redirects itself, so that a reply pointing to another
 * origin ends the read with an error. A shared Read carries the state from hop to hop: get sends a
 * request, and handle either calls get again or ends in finish. The closure given to the client
 * holds the Read, which keeps it alive while a reply is awaited. The deadline is set once at the
 * start, so redirects use up the same time limit.
 */
#include "kit/net/resource_get.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "kit/foundation/url.h"

namespace kit {

namespace {

struct Origin {
  std::string scheme, host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const URL& url) {
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  if (url.host().empty()) return std::nullopt;
  // A port left out becomes the scheme's default, so an https address with no port equals one that
  // names 443.
  return Origin{url.scheme(), url.host(), url.port().value_or(url.scheme() == "https" ? 443 : 80)};
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Monotonic seconds, independent of any virtual clock: the limit is real time.
double monotonicNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Error failure(long code, const std::string& url, const std::string& reason) {
  Error e = Error::make(kURLErrorDomain, code, "未能完成该操作。", reason);
  e.userInfo["NSErrorFailingURLStringKey"] = url;
  return e;
}

struct Read : std::enable_shared_from_this<Read> {
  // Not owned: the client must outlive the read, as a redirect sends through it again.
  HttpClient* client = nullptr;
  Origin origin;
  double deadline = 0;
  int redirects = 0;
  ResourceCompletion completion;

  void get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    // Gives the hop what is left: with a limit of 10 s and 4 s used, the timeout is 6 s. The floor
    // keeps it above zero if the deadline has just passed.
    request.timeoutInterval = std::max(0.001, deadline - monotonicNow());
    auto self = shared_from_this();
    client->send(std::move(request), [self, url](const HttpResponse& response, const OptError& error) {
      self->handle(url, response, error);
    });
  }

  void handle(const std::string& url, const HttpResponse& response, const OptError& error) {
    if (error) return finish(std::nullopt, error);
    const long status = response.statusCode;
    if (status >= 200 && status < 300) return finish(response.body, std::nullopt);
    if (status >= 300 && status < 400) {
      const std::string location = response.header("Location");
      std::optional<URL> next;
      // One leading slash is a path on this origin. Two would name a host, so that form is not
      // joined to the origin.
      if (!location.empty() && location.front() == '/' && (location.size() < 2 || location[1] != '/')) {
        std::string base = origin.scheme + "://" +
                           (origin.host.find(':') != std::string::npos ? "[" + origin.host + "]" : origin.host);
        base += ":" + std::to_string(origin.port);
        next = URL::withString(base + location);
      } else {
        next = URL::withString(location);
      }
      auto nextOrigin = next ? originOf(*next) : std::nullopt;
      if (!nextOrigin || lowered(nextOrigin->host) != lowered(origin.host) || nextOrigin->scheme != origin.scheme ||
          nextOrigin->port != origin.port)
        return finish(std::nullopt,
                      failure(kURLErrorBadServerResponse, url, "redirected to another origin: " + location));
      // Counts before comparing: the fifth redirect is followed and the sixth fails.
      if (++redirects > kMaximumSameOriginRedirects)
        return finish(std::nullopt, failure(kURLErrorBadServerResponse, url, "too many redirects"));
      if (monotonicNow() >= deadline) return finish(std::nullopt, failure(kURLErrorTimedOut, url, "time limit passed"));
      return get(next->absoluteString());
    }
    finish(std::nullopt, failure(kURLErrorBadServerResponse, url, "status " + std::to_string(status)));
  }

  void finish(const std::optional<std::string>& body, const OptError& error) {
    // Moved out first, so a second finish finds nothing to call, and the callback's captures are
    // released when this returns.
    auto done = std::move(completion);
    completion = nullptr;
    if (done) done(body, error);
  }
};

}  // namespace

void getResourceWithinOrigin(HttpClient& client, const std::string& url, double timeLimit,
                             ResourceCompletion completion) {
  auto parsed = URL::withString(url);
  auto origin = parsed ? originOf(*parsed) : std::nullopt;
  auto read = std::make_shared<Read>();
  read->client = &client;
  read->completion = std::move(completion);
  // No request is sent here, so the completion runs inside this call, on the caller's thread.
  if (!origin) {
    read->finish(std::nullopt, failure(kURLErrorUnsupportedURL, url, "not an http(s) address"));
    return;
  }
  read->origin = *origin;
  read->deadline = monotonicNow() + std::max(0.0, timeLimit);
  read->get(url);
}

}  // namespace kit
