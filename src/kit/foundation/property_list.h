#pragma once
// Property lists (XML or binary, read with libplist) to and from values.
// Mapping: dictionary, array, text, boolean, integer and real as their JSON
// kinds; data as a binary value; a date as its UTC text
// "yyyy-MM-ddTHH:mm:ssZ" (the XML form); a UID as its integer. A value that
// holds null has no property-list form and is refused when written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/error.h"
#include "kit/foundation/value.h"

namespace kit {

// The platform's codes for property-list and file failures (Cocoa domain).
inline constexpr long kPropertyListReadCorruptError = 3840;
inline constexpr long kPropertyListWriteInvalidError = 3852;
inline constexpr long kFileReadNoSuchFileError = 260;
inline constexpr long kFileReadUnknownError = 256;
inline constexpr long kFileReadTooLargeError = 263;
inline constexpr long kFileWriteUnknownError = 512;

enum class PlistFormat { Xml, Binary };

// Parses XML or binary property-list bytes. Malformed input reads as null and
// sets `error` (Cocoa domain, code 3840).
Value readPropertyList(std::string_view bytes, OptError* error = nullptr);
// Reads a file; a missing, unreadable or too large file (above
// paths::kMaximumDataFileBytes) also reads as null with an error.
Value readPropertyListFile(const std::filesystem::path& file, OptError* error = nullptr);

// The property-list bytes of a value; nothing (and `error`) when it holds null.
std::optional<std::string> propertyListBytes(const Value& v, PlistFormat format = PlistFormat::Xml,
                                             OptError* error = nullptr);
// Writes atomically (a temporary file renamed over the old one), mode 0600.
OptError writePropertyListFile(const std::filesystem::path& file, const Value& v,
                               PlistFormat format = PlistFormat::Xml);

// Seconds since 1970 <-> the date text used for property-list dates.
std::string plistDateText(double secondsSince1970);
std::optional<double> secondsOfPlistDateText(std::string_view text);

}  // namespace kit
