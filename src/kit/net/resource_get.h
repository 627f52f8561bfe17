#pragma once
// A GET of a whole resource within a time limit, for reads whose source is
// fixed by configuration: a redirect is followed only to the same scheme,
// host and port (five at most, all within the one limit); a redirect to
// another origin, a reply other than 2xx, a transport error or the limit
// passing gives an error and no body. The completion runs once, on the
// client's completion queue; an address that is not http(s) fails at once.
#include <functional>
#include <optional>
#include <string>

#include "kit/foundation/error.h"
#include "kit/net/http_client.h"

namespace kit {

inline constexpr int kMaximumSameOriginRedirects = 5;

using ResourceCompletion = std::function<void(const std::optional<std::string>& body, const OptError& error)>;

void getResourceWithinOrigin(HttpClient& client, const std::string& url, double timeLimit,
                             ResourceCompletion completion);

}  // namespace kit
