#include "kit/foundation/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/foundation/paths.h"
#include "kit/foundation/text.h"

namespace kit {

namespace fs = std::filesystem;

namespace {

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr double kPlistEpoch = 978307200.0;
// Deeper nesting than this is not a property list we wrote or expect.
constexpr int kMaxDepth = 512;

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

void setError(OptError* error, long code, std::string description, std::string reason = {}) {
  if (error) *error = Error::make(kCocoaErrorDomain, code, std::move(description), std::move(reason));
}

// Texts here are UTF-8 without NUL bytes: the library cuts a text at a NUL
// (or aborts reading it), and values cut silently are worse than refused.
const char* problemOfText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return "a text holds a NUL byte";
  if (!isValidUtf8(text)) return "a text is not UTF-8";
  return nullptr;
}

uint64_t bigEndian(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The library cuts a text at a NUL, or aborts reading a key that holds one,
// so lists with such texts are refused before it sees them. In XML a NUL is
// a raw zero byte (the library refuses "&#0;"); in the binary form, a zero
// byte of an ASCII text or a zero unit of a UTF-16 text. Objects the offset
// table names are scanned once each; their texts together cannot be longer
// than the list unless objects overlap, which no writer makes. An object
// inside the header is refused too: the library reads the header's bytes as
// one, and no writer puts one there. Returns what is wrong, null if nothing.
const char* problemBeforeReading(std::string_view b) {
  const char* kNul = "a text holds a NUL byte";
  if (!b.starts_with("bplist00")) return b.find('\0') != std::string_view::npos ? kNul : nullptr;
  if (b.size() < 8 + 32) return nullptr;  // too short for the library too
  const size_t trailer = b.size() - 32;
  const size_t offsetSize = static_cast<unsigned char>(b[trailer + 6]);
  const uint64_t count = bigEndian(b, trailer + 8, 8);
  const uint64_t table = bigEndian(b, trailer + 24, 8);
  if (offsetSize == 0 || offsetSize > 8 || table > trailer || count > (trailer - table) / offsetSize) return nullptr;
  uint64_t budget = b.size();
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = bigEndian(b, table + i * offsetSize, offsetSize);
    if (offset < 8) return "an object lies inside the header";
    if (offset >= trailer) continue;
    const unsigned char marker = static_cast<unsigned char>(b[offset]);
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) continue;  // ASCII and UTF-16 texts
    uint64_t length = marker & 0xF;
    size_t at = offset + 1;
    if (length == 0xF) {  // the length follows as an integer object
      if (at >= trailer || static_cast<unsigned char>(b[at]) >> 4 != 0x1) continue;
      const size_t n = size_t{1} << (b[at] & 0xF);
      if (n > 8 || trailer - at - 1 < n) continue;
      length = bigEndian(b, at + 1, n);
      at += 1 + n;
    }
    const size_t unit = kind == 0x6 ? 2 : 1;
    if (length > (trailer - at) / unit) continue;
    const uint64_t bytes = length * unit;
    if (bytes > budget) return kNul;  // overlapping objects: not a list anyone wrote
    budget -= bytes;
    std::string_view text = b.substr(at, bytes);
    if (unit == 1 && text.find('\0') != std::string_view::npos) return kNul;
    for (size_t k = 0; unit == 2 && k < text.size(); k += 2)
      if (text[k] == 0 && text[k + 1] == 0) return kNul;
  }
  return nullptr;
}

bool toValue(plist_t node, Value& out, int depth, std::string& problem) {
  if (depth > kMaxDepth) {
    problem = "nested too deeply";
    return false;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      out = Value::object();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (!iter) return true;
      bool ok = true;
      // Made at once at the end: a key at a time would search the keys before it.
      std::vector<std::string> keys;
      std::vector<Value> values;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        Value member;
        if (key && problemOfText(key)) problem = problemOfText(key);
        if (key && !problemOfText(key) && toValue(item, member, depth + 1, problem)) {
          keys.emplace_back(key);
          values.push_back(std::move(member));
        } else {
          ok = false;
        }
        std::free(key);
        if (!ok) break;
      }
      std::free(iter);
      if (ok) out = objectOf(keys, values);
      return ok;
    }
    case PLIST_ARRAY: {
      out = Value::array();
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        Value member;
        if (!toValue(plist_array_get_item(node, i), member, depth + 1, problem)) return false;
        out.push_back(std::move(member));
      }
      return true;
    }
    case PLIST_STRING: {
      // By pointer and length: the library's copying getter aborts on a NUL.
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      std::string_view text = s ? std::string_view(s, length) : std::string_view();
      if (const char* p = problemOfText(text)) {
        problem = p;
        return false;
      }
      out = std::string(text);
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out = b != 0;
      return true;
    }
    case PLIST_UINT: {
      // libplist keeps negative integers in two's complement.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      out = static_cast<int64_t>(u);
      return true;
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      out = u;
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      out = d;
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      out = plistDateText(kPlistEpoch + sec + usec / 1e6);
      return true;
    }
    case PLIST_DATA: {
      char* data = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &data, &length);
      Value::binary_t bytes;
      if (data) bytes.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + length);
      std::free(data);
      out = Value::binary(std::move(bytes));
      return true;
    }
    default: problem = "a key or an unknown node where a value belongs"; return false;
  }
}

// Builds the node of a value; nullptr when the value holds null.
plist_t toNode(const Value& v, std::string& problem, int depth) {
  if (depth > kMaxDepth) {
    problem = "nested too deeply";
    return nullptr;
  }
  switch (v.type()) {
    case Value::value_t::object: {
      PlistPtr dict(plist_new_dict());
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (const char* p = problemOfText(it.key())) {
          problem = std::string("a key: ") + p;
          return nullptr;
        }
        plist_t item = toNode(it.value(), problem, depth + 1);
        if (!item) {
          problem = "member \"" + it.key() + "\": " + problem;
          return nullptr;
        }
        plist_dict_set_item(dict.get(), it.key().c_str(), item);
      }
      return dict.release();
    }
    case Value::value_t::array: {
      PlistPtr array(plist_new_array());
      size_t index = 0;
      for (const Value& member : v) {
        plist_t item = toNode(member, problem, depth + 1);
        if (!item) {
          problem = "item " + std::to_string(index) + ": " + problem;
          return nullptr;
        }
        plist_array_append_item(array.get(), item);
        ++index;
      }
      return array.release();
    }
    case Value::value_t::string:
      if (const char* p = problemOfText(v.get_ref<const std::string&>())) {
        problem = p;
        return nullptr;
      }
      return plist_new_string(v.get_ref<const std::string&>().c_str());
    case Value::value_t::boolean: return plist_new_bool(v.get<bool>() ? 1 : 0);
    case Value::value_t::number_integer: return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
    case Value::value_t::number_unsigned: return plist_new_uint(v.get<uint64_t>());
    case Value::value_t::number_float: return plist_new_real(v.get<double>());
    case Value::value_t::binary: {
      const auto& bytes = v.get_binary();
      return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    default: problem = "null has no property-list form"; return nullptr;
  }
}

// For each real of `v` in the order the XML writer emits them: whether it
// is a negative zero (libplist writes both zeros as "0.0").
void collectNegativeZeros(const Value& v, std::vector<bool>& out) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    out.push_back(d == 0 && std::signbit(d));
  } else if (v.is_object() || v.is_array()) {
    for (const Value& member : v) collectNegativeZeros(member, out);
  }
}

// Gives back the sign of each negative zero in libplist's XML.
void signNegativeZeros(const Value& v, std::string& xml) {
  std::vector<bool> negative;
  collectNegativeZeros(v, negative);
  if (std::find(negative.begin(), negative.end(), true) == negative.end()) return;
  static constexpr std::string_view kOpen = "<real>";
  size_t at = 0;
  for (bool minus : negative) {
    at = xml.find(kOpen, at);
    if (at == std::string::npos) return;
    at += kOpen.size();
    if (minus && xml.compare(at, 1, "-") != 0) xml.insert(at, 1, '-');
  }
}

}  // namespace

std::string plistDateText(double secondsSince1970) {
  std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<double> secondsOfPlistDateText(std::string_view text) {
  if (text.size() != 20) return std::nullopt;
  std::string s(text);
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      consumed != 20) {
    return std::nullopt;
  }
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return double(timegm(&tm));
}

Value readPropertyList(std::string_view bytes, OptError* error) {
  const char* kCorrupt = "The data couldn't be read because it isn't in the correct format.";
  if (bytes.empty() || bytes.size() > UINT32_MAX) {
    setError(error, kPropertyListReadCorruptError, kCorrupt, bytes.empty() ? "empty" : "too large");
    return nullptr;
  }
  if (const char* problem = problemBeforeReading(bytes)) {
    setError(error, kPropertyListReadCorruptError, kCorrupt, problem);
    return nullptr;
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
  PlistPtr owned(root);
  Value out;
  std::string problem = "not a property list";
  if (!root || !toValue(root, out, 0, problem)) {
    setError(error, kPropertyListReadCorruptError, kCorrupt, problem);
    return nullptr;
  }
  return out;
}

Value readPropertyListFile(const fs::path& file, OptError* error) {
  paths::ReadFailure failure{};
  auto content = paths::readWholeFile(file, paths::kMaximumDataFileBytes, &failure);
  if (!content) {
    switch (failure) {
      case paths::ReadFailure::Missing:
        setError(error, kFileReadNoSuchFileError, "The file doesn't exist.", file.string());
        break;
      case paths::ReadFailure::TooLarge:
        setError(error, kFileReadTooLargeError, "The file is too large.",
                 file.string() + ": " + paths::describe(failure, paths::kMaximumDataFileBytes));
        break;
      case paths::ReadFailure::Unreadable:
        setError(error, kFileReadUnknownError, "The file couldn't be read.", file.string());
        break;
    }
    return nullptr;
  }
  if (content->empty()) {
    setError(error, kPropertyListReadCorruptError, "The file is empty.", file.string());
    return nullptr;
  }
  OptError parseError;
  Value v = readPropertyList(*content, &parseError);
  if (parseError) {
    parseError->failureReason = file.string() + ": " + parseError->failureReason;
    if (error) *error = std::move(parseError);
  }
  return v;
}

std::optional<std::string> propertyListBytes(const Value& v, PlistFormat format, OptError* error) {
  std::string problem;
  PlistPtr root(toNode(v, problem, 0));
  if (!root) {
    setError(error, kPropertyListWriteInvalidError, "The value isn't a property list.", problem);
    return std::nullopt;
  }
  char* out = nullptr;
  uint32_t length = 0;
  if (format == PlistFormat::Xml) {
    plist_to_xml(root.get(), &out, &length);
  } else {
    plist_to_bin(root.get(), &out, &length);
  }
  if (!out) {
    setError(error, kPropertyListWriteInvalidError, "The value isn't a property list.", "encoding failed");
    return std::nullopt;
  }
  std::string bytes(out, length);
  std::free(out);
  if (format == PlistFormat::Xml) signNegativeZeros(v, bytes);
  return bytes;
}

OptError writePropertyListFile(const fs::path& file, const Value& v, PlistFormat format) {
  OptError error;
  auto bytes = propertyListBytes(v, format, &error);
  if (!bytes) return error;
  if (!paths::writeFileAtomically(file, *bytes))
    return Error::make(kCocoaErrorDomain, kFileWriteUnknownError, "The file couldn't be saved.", file.string());
  return std::nullopt;
}

}  // namespace kit
