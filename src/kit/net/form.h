#pragma once
// Request bodies: form fields (application/x-www-form-urlencoded) and
// multipart forms for uploads.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace kit {

// Requests that cannot be built (fields that have no form text, a URL that
// is not http or https) report an error in this domain.
inline constexpr const char* kRequestSerializationErrorDomain = "KitRequestSerializationErrorDomain";

// Percent-escapes everything but letters, digits and "-._~/?".
std::string percentEscape(std::string_view text);

// The text of a single field value: texts as they are, numbers by numberText,
// true and false as "1" and "0".
std::optional<std::string> formValueText(const Value& value);

// The form body of a dictionary, fields in the dictionary's order. A nested
// dictionary becomes one field per member, named `field[member]`; an array
// one field `field[]` per element; a null value the bare field name. Anything
// else (binary data, a top level that is not a dictionary) cannot be encoded.
std::optional<std::string> formURLEncode(const Value& fields, Error* error = nullptr);

// A multipart/form-data body: text fields first, then file parts.
class MultipartForm {
 public:
  MultipartForm();
  // Adds every field of a dictionary, flattened by the form rules above.
  bool appendFields(const Value& fields, Error* error = nullptr);
  void appendField(std::string name, std::string value);
  void appendFile(std::string name, std::string fileName, std::string mimeType, std::string data);

  const std::string& boundary() const { return boundary_; }
  std::string contentType() const;
  std::string body() const;

 private:
  struct Part {
    std::string name, fileName, mimeType, data;
    bool isFile = false;
  };
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace kit
