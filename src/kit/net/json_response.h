#pragma once
// Decoding a reply as JSON after checking its status and content type.
#include <set>
#include <string>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"
#include "kit/net/http_client.h"

namespace kit {

// Status and content-type refusals report errors in this domain.
inline constexpr const char* kResponseSerializationErrorDomain = "KitResponseSerializationErrorDomain";

// The reader's error for a body that is not JSON.
inline constexpr long kJSONReadingErrorCode = 3840;

class JSONResponseSerializer {
 public:
  std::set<std::string> acceptableContentTypes{"application/json", "text/json", "text/javascript"};
  long minimumStatusCode = 200;
  long maximumStatusCode = 299;

  // The decoded value, or the error: a status outside the accepted range
  // (kURLErrorBadServerResponse), a content type not accepted
  // (kURLErrorCannotDecodeContentData), or a body that is not JSON (Cocoa
  // domain, 3840). A blank body decodes to null without an error.
  Value decode(const HttpResponse& response, OptError& error) const;
};

}  // namespace kit
