#pragma once
// URLs (RFC 3986 references): parsing into components and percent-encoding.
// As on the platform, a text with characters a URL may not hold (blanks,
// non-ASCII, a bad escape) is not a URL: encode its parts first.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

// Which characters stay as they are when encoding; every other byte becomes
// %XX (uppercase hex).
enum class UrlCharacters {
  Query,     // unreserved, sub-delims, ":@/?"
  Path,      // unreserved, sub-delims except ";", ":@/"
  Fragment,  // as Query
  Host,      // unreserved, sub-delims, ":[]"
  UserOrPassword,
  // Unreserved only (letters, digits, "-._~"): one value inside a query or
  // form field, where "&", "=", "+" and "/" must be escaped.
  Component,
};

std::string percentEncode(std::string_view text, UrlCharacters allowed);
// Nothing when an escape is malformed ("%4", "%zz").
std::optional<std::string> percentDecode(std::string_view text);

struct UrlQueryItem {
  std::string name;
  std::optional<std::string> value;  // nothing for "name" without "="
  friend bool operator==(const UrlQueryItem&, const UrlQueryItem&) = default;
};

class URL {
 public:
  // Nothing when the text is not a valid URL reference.
  static std::optional<URL> withString(std::string_view text);

  const std::string& absoluteString() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // empty for a relative reference
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& host() const { return host_; }  // brackets of an IPv6 address removed
  std::optional<int> port() const { return port_; }
  // The path, percent-decoded ("" when there is none).
  std::string path() const;
  const std::string& percentEncodedPath() const { return path_; }
  // Query and fragment as written (still encoded), without "?" and "#".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The query's name=value pairs, percent-decoded, in order.
  std::vector<UrlQueryItem> queryItems() const;
  std::optional<std::string> queryValue(std::string_view name) const;

  // The URL with `component` (encoded as a path segment) added to its path.
  URL appendingPathComponent(std::string_view component) const;

  friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

 private:
  URL() = default;
  std::string text_, scheme_, user_, password_, host_, path_;
  std::optional<int> port_;
  std::optional<std::string> query_, fragment_;
  bool hasAuthority_ = false;
};

// Builds "?name=value&..." contents with each name and value encoded as a
// component.
std::string queryText(const std::vector<UrlQueryItem>& items);

}  // namespace kit
