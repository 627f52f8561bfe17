/*
 * Checks a reply's status, then its content type, and only then parses the body as JSON. The first
 * check that fails sets the error and returns null. A blank body or a literal JSON null also gives
 * null, so callers tell failure from an empty result by the error, which is cleared on entry.
 */
#include "kit/net/json_response.h"

#include <fmt/format.h>

namespace kit {

namespace {

bool blank(const std::string& body) { return body.find_first_not_of(" \t\r\n") == std::string::npos; }

Error responseError(long code, std::string description, const HttpResponse& response) {
  Error e = Error::make(kResponseSerializationErrorDomain, code, std::move(description));
  e.userInfo["NSErrorFailingURLStringKey"] = response.url;
  e.userInfo["statusCode"] = response.statusCode;
  e.userInfo["contentType"] = response.mimeType;
  return e;
}

}  // namespace

Value JSONResponseSerializer::decode(const HttpResponse& response, OptError& error) const {
  error.reset();
  // A refused status outranks a refused content type, as both may hold.
  if (response.statusCode < minimumStatusCode || response.statusCode > maximumStatusCode) {
    error = responseError(kURLErrorBadServerResponse, fmt::format("请求失败：服务器返回状态码 {}", response.statusCode),
                          response);
    return nullptr;
  }
  // A 204 with neither type nor body passes here and decodes to null below. A body of one space
  // without a type is still refused, because this tests for empty, not blank.
  const bool emptyWithoutType = response.mimeType.empty() && response.body.empty();
  if (!emptyWithoutType && !acceptableContentTypes.contains(response.mimeType)) {
    error = responseError(
        kURLErrorCannotDecodeContentData,
        fmt::format("请求失败：不可接受的内容类型 {}", response.mimeType.empty() ? "(无)" : response.mimeType),
        response);
    return nullptr;
  }
  if (blank(response.body)) return nullptr;
  Value v = readJson(response.body);
  if (v.is_discarded()) {
    error = Error::make(kCocoaErrorDomain, kJSONReadingErrorCode, "未能读取数据，因为它的格式不正确。");
    error->userInfo["NSErrorFailingURLStringKey"] = response.url;
    return nullptr;
  }
  return v;
}

}  // namespace kit
