/*
 * Turns a dictionary value into a request body, either as percent-escaped pairs or as multipart
 * parts. Both ways first flatten the dictionary through the same code into an ordered list of
 * names and texts, so nested fields get the same names in each. The first value without a text
 * ends the flattening and fails the whole call. Multipart parts are kept as given and written out,
 * in the order they were appended, when the body is asked for.
 */
#include "kit/net/form.h"

#include <fmt/format.h>

#include <random>

namespace kit {

namespace {

// Explicit ranges keep this independent of the locale. Bytes above 127 fail every test, so UTF-8
// text is escaped byte by byte, and so are the brackets of nested names.
bool allowedInQuery(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '?';
}

Error cannotEncode(const std::string& field, const char* why) {
  return Error::make(kRequestSerializationErrorDomain, -1, "无法生成请求。",
                     fmt::format("field \"{}\": {}", field, why));
}

// Flattens one value under `name` into (name, text) pairs; a null value gives
// a pair without text.
bool flatten(const std::string& name, const Value& value,
             std::vector<std::pair<std::string, std::optional<std::string>>>& out, Error* error) {
  // {"a": {"b": [1, 2]}} yields the name "a[b][]" twice, with "1" and then "2". An empty
  // dictionary or array adds no pair, so its field is left out.
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (!flatten(name + "[" + key + "]", member, out, error)) return false;
    return true;
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (!flatten(name + "[]", element, out, error)) return false;
    return true;
  }
  if (value.is_null()) {
    out.emplace_back(name, std::nullopt);
    return true;
  }
  auto text = formValueText(value);
  if (!text) {
    // Pairs added before the failure stay in `out`; both callers drop the list.
    if (error) *error = cannotEncode(name, "value has no form text");
    return false;
  }
  out.emplace_back(name, std::move(text));
  return true;
}

bool flattenFields(const Value& fields, std::vector<std::pair<std::string, std::optional<std::string>>>& out,
                   Error* error) {
  if (!fields.is_object() && !fields.is_null()) {
    if (error) *error = cannotEncode("", "the fields are not a dictionary");
    return false;
  }
  // Null fields count as an empty dictionary, not as an error.
  if (fields.is_null()) return true;
  for (const auto& [key, value] : fields.items())
    if (!flatten(key, value, out, error)) return false;
  return true;
}

}  // namespace

std::string percentEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3 / 2);
  // Unsigned, so that the shift below gives an index from 0 to 15: 0xE4 becomes 14 and 4, written
  // "%E4".
  for (unsigned char c : text) {
    if (allowedInQuery(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> formValueText(const Value& value) {
  switch (value.type()) {
    case Value::value_t::string: return value.get<std::string>();
    case Value::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return stringValue(value);
    default: return std::nullopt;
  }
}

std::optional<std::string> formURLEncode(const Value& fields, Error* error) {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  if (!flattenFields(fields, pairs, error)) return std::nullopt;
  std::string body;
  for (const auto& [name, text] : pairs) {
    if (!body.empty()) body.push_back('&');
    body += percentEscape(name);
    // A null leaves the bare name, while an empty string still gets its "=".
    if (text) {
      body.push_back('=');
      body += percentEscape(*text);
    }
  }
  return body;
}

MultipartForm::MultipartForm() {
  std::random_device rd;
  boundary_ = fmt::format("Boundary+{:08X}{:08X}", rd(), rd());
}

bool MultipartForm::appendFields(const Value& fields, Error* error) {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  // Nothing is appended until every field has flattened, so a failure leaves the form as it was.
  if (!flattenFields(fields, pairs, error)) return false;
  // A part needs a body, so null and the empty string look the same here.
  for (auto& [name, text] : pairs) appendField(name, text.value_or(""));
  return true;
}

void MultipartForm::appendField(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), {}, {}, std::move(value), false});
}

void MultipartForm::appendFile(std::string name, std::string fileName, std::string mimeType, std::string data) {
  parts_.push_back(Part{std::move(name), std::move(fileName), std::move(mimeType), std::move(data), true});
}

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartForm::body() const {
  // Quotes and line breaks in names would break the part headers.
  auto quoted = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c == '"') out += "%22";
      else if (c == '\r') out += "%0D";
      else if (c == '\n') out += "%0A";
      else out.push_back(c);
    }
    return out;
  };
  std::string out;
  for (const Part& p : parts_) {
    out += "--" + boundary_ + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + quoted(p.name) + "\"";
    if (p.isFile) {
      out += "; filename=\"" + quoted(p.fileName) + "\"\r\n";
      out += "Content-Type: " + quoted(p.mimeType) + "\r\n";
    } else {
      out += "\r\n";
    }
    // The empty line ends the part's headers; the data follows unescaped.
    out += "\r\n";
    out += p.data;
    out += "\r\n";
  }
  // The two trailing dashes mark the end; a form without parts is this line alone.
  out += "--" + boundary_ + "--\r\n";
  return out;
}

}  // namespace kit
