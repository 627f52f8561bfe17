// links: kit_net
// Judging a server reply: any status, content type and body give a value or
// one error, and the error's text can always be written as a report's JSON.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "kit/net/json_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksfuzz::Input in(data, size);
  kit::HttpResponse response;
  response.url = "https://app.kestova.com/user/login";
  response.statusCode = 100 + in.byte() * 2;
  static const char* const kTypes[] = {"text/html", "text/plain", "application/json", ""};
  const uint8_t pick = in.byte();
  if (pick < 4) response.mimeType = kTypes[pick];
  else {
    kit::Bytes type = in.chunk(64);
    response.mimeType.assign(type.begin(), type.end());
  }
  kit::Bytes body = in.rest();
  response.body.assign(body.begin(), body.end());

  kit::JSONResponseSerializer serializer;
  serializer.acceptableContentTypes = {"text/html", "text/plain"};
  kit::OptError error;
  kit::Value object = serializer.decode(response, error);
  if (error && !object.is_null()) std::abort();
  (void)kit::jsonText(object);
  if (error) (void)kit::jsonText(error->userInfo);
  return 0;
}
