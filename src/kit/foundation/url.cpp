/*
 * Parses a URL text into stored, still encoded parts, and converts between raw text and percent
 * escapes. withString checks the characters first, then cuts the parts off in a fixed order:
 * scheme, fragment, query, authority, with the path as what is left. path() and queryItems()
 * decode those parts at each call. appendingPathComponent writes the parts out again and sends the
 * text back through withString, so a changed URL obeys the same rules as a parsed one.
 */
#include "kit/foundation/url.h"

#include <cctype>

namespace kit {

namespace {

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) { return std::string_view("!$&'()*+,;=").find(char(c)) != std::string_view::npos; }

// Bytes from 0x80 up are refused before isalnum, whose answer for them depends on the locale; each
// byte of a non-ASCII character is therefore escaped.
bool allowedIn(unsigned char c, UrlCharacters set) {
  if (c >= 0x80) return false;
  if (isUnreserved(c)) return true;
  switch (set) {
    case UrlCharacters::Query:
    case UrlCharacters::Fragment: return isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    case UrlCharacters::Path: return (isSubDelim(c) && c != ';') || c == ':' || c == '@' || c == '/';
    case UrlCharacters::Host: return isSubDelim(c) || c == ':' || c == '[' || c == ']';
    // ":" is escaped because the first one in the user info ends the user name.
    case UrlCharacters::UserOrPassword: return isSubDelim(c) && c != ':';
    case UrlCharacters::Component: return false;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters a URL text may hold: unreserved, reserved and well-formed escapes.
bool isValidUrlText(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Both digits must exist: for "%4" i + 2 equals the size, and the text is refused.
      if (i + 2 >= s.size()) return false;
      if (hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
      i += 2;
      continue;
    }
    if (c >= 0x80 ||
        !(isUnreserved(c) || isSubDelim(c) || std::string_view(":/?#[]@").find(char(c)) != std::string_view::npos))
      return false;
  }
  return true;
}

}  // namespace

std::string percentEncode(std::string_view text, UrlCharacters allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, as a negative char shifted right would index before kHex. Byte 0xC3 splits into
    // 0xC and 0x3 and is written "%C3".
    unsigned char c = static_cast<unsigned char>(ch);
    if (allowedIn(c, allowed)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Only escapes change: "+" stays a plus, and the decoded bytes are not checked to be UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%41" hi is 4 and lo is 1, giving 65, "A".
    out += char(hi << 4 | lo);
    i += 2;
  }
  return out;
}

std::optional<URL> URL::withString(std::string_view text) {
  if (text.empty() || !isValidUrlText(text)) return std::nullopt;
  URL url;
  url.text_ = std::string(text);
  std::string_view rest = text;

  // Scheme: a letter, then letters, digits, "+-.", ended by ":".
  size_t colon = rest.find(':');
  // Without a leading letter there is no scheme: "1a:b" is kept whole as a path.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    std::string_view candidate = rest.substr(0, colon);
    bool ok = true;
    for (char c : candidate)
      ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    if (ok && candidate.find_first_of("/?#") == std::string_view::npos) {
      url.scheme_ = std::string(candidate);
      rest.remove_prefix(colon + 1);
    }
  }

  // The fragment is cut first because it may hold "?": "a?b#c?d" has the query "b" and the
  // fragment "c?d". A bare "#" gives an empty fragment, which differs from none.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // Cut before the authority is sought, so that a "/" in the query of "//h?p=/a" does not end the
  // host.
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query_ = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.substr(0, 2) == "//") {
    url.hasAuthority_ = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      // The first ":" divides user from password, so a password may hold further colons.
      size_t c = info.find(':');
      url.user_ = std::string(info.substr(0, c));
      if (c != std::string_view::npos) url.password_ = std::string(info.substr(c + 1));
    }
    std::string_view hostPort = authority;
    std::string_view portText;
    // The brackets keep the address's own colons apart from the port's: "[::1]:80" gives the host
    // "::1" and the port text "80".
    if (!hostPort.empty() && hostPort[0] == '[') {
      size_t close = hostPort.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      url.host_ = std::string(hostPort.substr(1, close - 1));
      std::string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        portText = after.substr(1);
      }
    } else {
      size_t c = hostPort.rfind(':');
      url.host_ = std::string(hostPort.substr(0, c));
      if (c != std::string_view::npos) portText = hostPort.substr(c + 1);
      if (url.host_.find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    // An empty port, as in "//h:", is accepted and leaves port_ unset.
    if (!portText.empty()) {
      // Five digits reach at most 99999, so the sum below cannot overflow an int; leading zeros
      // count towards the five.
      if (portText.size() > 5) return std::nullopt;
      int port = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
      }
      if (port > 65535) return std::nullopt;
      url.port_ = port;
    }
  }
  url.path_ = std::string(rest);
  return url;
}

// Decoding turns "%2F" into "/", which then looks like a separator; split percentEncodedPath()
// when segments matter.
std::string URL::path() const { return percentDecode(path_).value_or(path_); }

// Splits on "&" and "=" before decoding, so an escaped "%26" stays inside its value. An empty
// stretch still counts: "a=1&&b" gives three items, the middle one with an empty name and no
// value.
std::vector<UrlQueryItem> URL::queryItems() const {
  std::vector<UrlQueryItem> items;
  if (!query_ || query_->empty()) return items;
  std::string_view q = *query_;
  while (true) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    size_t eq = pair.find('=');
    UrlQueryItem item;
    std::string_view name = pair.substr(0, eq);
    item.name = percentDecode(name).value_or(std::string(name));
    if (eq != std::string_view::npos) {
      std::string_view value = pair.substr(eq + 1);
      item.value = percentDecode(value).value_or(std::string(value));
    }
    items.push_back(std::move(item));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return items;
}

// The first item of that name wins. A name without "=" gives an empty text, so nothing means the
// name is absent.
std::optional<std::string> URL::queryValue(std::string_view name) const {
  for (auto& item : queryItems())
    if (item.name == name) return item.value.value_or(std::string());
  return std::nullopt;
}

// A "/" in the component is escaped and cannot start another segment: "/a" with "b/c" becomes
// "/a/b%2Fc". Query and fragment are kept.
URL URL::appendingPathComponent(std::string_view component) const {
  std::string path = path_;
  if (path.empty() || path.back() != '/') path += '/';
  path += percentEncode(component, UrlCharacters::Component);
  std::string text;
  if (!scheme_.empty()) text += scheme_ + ":";
  if (hasAuthority_) {
    text += "//";
    if (!user_.empty() || !password_.empty()) text += user_ + (password_.empty() ? "" : ":" + password_) + "@";
    // host_ is stored without brackets; they are put back here, or the new parse would take what
    // follows the last colon for a port.
    text += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (port_) text += ":" + std::to_string(*port_);
  }
  text += path;
  if (query_) text += "?" + *query_;
  if (fragment_) text += "#" + *fragment_;
  return withString(text).value_or(*this);
}

// Escaping "&" and "=" inside names and values lets queryItems split the result correctly: a with
// "1&2", then b without a value, gives "a=1%262&b".
std::string queryText(const std::vector<UrlQueryItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '&';
    out += percentEncode(item.name, UrlCharacters::Component);
    if (item.value) out += "=" + percentEncode(*item.value, UrlCharacters::Component);
  }
  return out;
}

}  // namespace kit
