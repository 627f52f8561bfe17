/*
 * Builds form and multipart HTTP requests and sends them through an HttpClient, with the reply
 * decoded before the caller sees it. Both builders check the address, encode the fields, then copy
 * the manager's current time and size limits into the request, so later changes to those settings
 * do not touch a request already built. enqueue hands the client two closures that share one
 * result: the first decodes off the main queue, the second picks the success or failure handler.
 */
#include "kit/net/request_manager.h"

#include "kit/runtime/thread_check.h"

namespace kit {

namespace {

Error badURL(const std::string& urlText) {
  Error e = Error::make(kRequestSerializationErrorDomain, kURLErrorBadURL, "无法生成请求。",
                        "the address is not an http or https URL");
  e.userInfo["NSErrorFailingURLStringKey"] = urlText;
  return e;
}

}  // namespace

bool isHttpURL(const std::string& urlText) {
  for (std::string_view scheme : {"http://", "https://"}) {
    // The strict size test asks for at least one character after the scheme, so a bare scheme is
    // refused. The comparison is case-sensitive.
    if (urlText.size() > scheme.size() && urlText.compare(0, scheme.size(), scheme) == 0) {
      char first = urlText[scheme.size()];
      return first != '/' && first != '?' && first != '#' && urlText.find_first_of(" \t\r\n") == std::string::npos;
    }
  }
  return false;
}

HttpRequestManager::HttpRequestManager(std::string baseURL, std::shared_ptr<HttpClient> client)
    : baseURL_(std::move(baseURL)), client_(client ? std::move(client) : HttpClient::shared()) {}

std::optional<HttpRequest> HttpRequestManager::requestWithMethod(const std::string& method, const std::string& urlText,
                                                                 const Value& fields, Error* error) const {
  if (!isHttpURL(urlText)) {
    if (error) *error = badURL(urlText);
    return std::nullopt;
  }
  auto body = formURLEncode(fields, error);
  if (!body) return std::nullopt;
  HttpRequest r;
  r.method = method;
  r.timeoutInterval = timeoutInterval_;
  r.maximumReplyBytes = maximumReplyBytes_;
  if (method == "GET") {
    // Fields extend a query that is already there: "/list?a=1" with "b=2" becomes "/list?a=1&b=2".
    // With no fields the address stays as given.
    r.url = body->empty() ? urlText : urlText + (urlText.find('?') == std::string::npos ? "?" : "&") + *body;
  } else {
    r.url = urlText;
    r.body = std::move(*body);
    r.setHeader("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  }
  r.setHeader("Accept", "application/json");
  return r;
}

std::optional<HttpRequest> HttpRequestManager::multipartRequest(const std::string& urlText, const Value& fields,
                                                                const std::string& fileField,
                                                                const std::string& fileName,
                                                                const std::string& mimeType, std::string data,
                                                                Error* error) const {
  if (!isHttpURL(urlText)) {
    if (error) *error = badURL(urlText);
    return std::nullopt;
  }
  MultipartForm form;
  if (!form.appendFields(fields, error)) return std::nullopt;
  form.appendFile(fileField, fileName, mimeType, std::move(data));
  HttpRequest r;
  r.method = "POST";
  r.url = urlText;
  r.timeoutInterval = timeoutInterval_;
  r.maximumReplyBytes = maximumReplyBytes_;
  r.body = form.body();
  // The content type must come from the same form as the body, since it carries the boundary that
  // separates the parts.
  r.setHeader("Content-Type", form.contentType());
  r.setHeader("Accept", "application/json");
  return r;
}

uint64_t HttpRequestManager::enqueue(HttpRequest request, Success success, Failure failure) {
  // Written on the worker before the completion is queued, read after it runs.
  struct Decoded {
    Value object;
    OptError error;
  };
  auto decoded = std::make_shared<Decoded>();
  // The serializer is copied here, so changing responseSerializer() afterwards affects later
  // requests and not this one.
  auto prepare = [serializer = serializer_, decoded](const HttpResponse& response, const OptError& transportError) {
    KS_ASSERT_OFF_MAIN_QUEUE();
    if (transportError) decoded->error = transportError;
    else decoded->object = serializer.decode(response, decoded->error);
  };
  // The error argument is ignored because prepare has already stored a transport error in decoded,
  // which leaves one place to look for both kinds of failure. An empty handler is skipped.
  auto complete = [decoded, success = std::move(success), failure = std::move(failure)](const HttpResponse& response,
                                                                                        const OptError&) {
    if (decoded->error) {
      if (failure) failure(response, *decoded->error);
    } else if (success) {
      success(response, decoded->object);
    }
  };
  return client_->send(std::move(request), std::move(complete), std::move(prepare));
}

}  // namespace kit
