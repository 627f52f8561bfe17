#pragma once
// A request manager: form-encoded requests on a base address, replies decoded
// by a JSON response serializer, transfers on a shared HttpClient.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"
#include "kit/net/form.h"
#include "kit/net/http_client.h"
#include "kit/net/json_response.h"

namespace kit {

class HttpRequestManager {
 public:
  using Success = std::function<void(const HttpResponse&, const Value& object)>;
  using Failure = std::function<void(const HttpResponse&, const Error& error)>;

  explicit HttpRequestManager(std::string baseURL, std::shared_ptr<HttpClient> client = nullptr);

  const std::string& baseURL() const { return baseURL_; }
  JSONResponseSerializer& responseSerializer() { return serializer_; }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // Larger replies end in kURLErrorDataLengthExceedsMaximum.
  size_t maximumReplyBytes() const { return maximumReplyBytes_; }
  void setMaximumReplyBytes(size_t bytes) { maximumReplyBytes_ = bytes; }

  // A form request (fields in the body for POST); nothing, with the error,
  // when the URL is not http(s) or the fields cannot be encoded.
  std::optional<HttpRequest> requestWithMethod(const std::string& method, const std::string& urlText,
                                               const Value& fields, Error* error = nullptr) const;
  // A multipart POST with the fields and one file part.
  std::optional<HttpRequest> multipartRequest(const std::string& urlText, const Value& fields,
                                              const std::string& fileField, const std::string& fileName,
                                              const std::string& mimeType, std::string data,
                                              Error* error = nullptr) const;

  // Sends the request; exactly one of the handlers runs, on the client's
  // completion queue (the main queue). The reply is judged and decoded on the
  // client's worker, so a large body never holds up the main queue.
  uint64_t enqueue(HttpRequest request, Success success, Failure failure);

  HttpClient& client() { return *client_; }

 private:
  std::string baseURL_;
  std::shared_ptr<HttpClient> client_;
  JSONResponseSerializer serializer_;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  size_t maximumReplyBytes_ = kDefaultMaximumReplyBytes;
};

// True for an absolute http or https address with a host.
bool isHttpURL(const std::string& urlText);

}  // namespace kit
