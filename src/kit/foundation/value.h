#pragma once
// Parsed values (server replies, database rows, preferences) and the reading
// rules the application relies on: a JSON null reads as 0, 0.0 or the empty
// text, and a missing member stays distinct from a null one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The library lets a value with members go by first gathering them all in
// a list it allocates, inside a destructor: where memory has run out that
// ends the program. Every value is let go by this instead, member by
// member, allocating nothing; it recurses as deep as the value nests, as
// copying and writing one do.
template <>
void nlohmann::ordered_json::json_value::destroy(value_t t);
// The library's object made from a list of pairs keeps what it made when a
// member cannot be made for want of memory; this one lets it go.
template <>
nlohmann::ordered_json::basic_json(initializer_list_t init, bool type_deduction, value_t manual_type);

namespace kit {

using Value = nlohmann::ordered_json;

// The member `key` of a dictionary, or nullptr when the value is not a
// dictionary or has no such member (missing, as opposed to null).
const Value* find(const Value& dict, std::string_view key);

// Reads a member through the null rule: a null parent answers the number 0
// for every key; a missing member or non-dictionary parent answers null.
Value objectForKey(const Value& v, std::string_view key);

// The platform's numeric readings of a value: numbers convert, texts are
// parsed from their start ("12abc" is 12, "abc" is 0), null and anything
// else read as 0.
int64_t integerValue(const Value& v);
double doubleValue(const Value& v);
// Texts are true when they start (after blanks, sign and zeros) with Y, y, T,
// t or a digit 1 to 9; numbers when non-zero.
bool boolValue(const Value& v);
// The text of a value: a text as is, a number by `numberText`, true as "1",
// null as the empty text; dictionaries and arrays as compact JSON.
std::string stringValue(const Value& v);

int64_t integerOfText(std::string_view text);
double doubleOfText(std::string_view text);
bool boolOfText(std::string_view text);

// Shortest text that reads back to the same double; integral values have no
// fraction ("12", "-3", "1.5", "0.1"). Always "." as the separator.
std::string numberText(double d);
std::string numberText(int64_t n);

// An object of the members `keys` and `values` name, in their order, made at
// once (inserting members one by one searches the keys before each). A key
// given twice keeps its first place and its last value. Both are emptied of
// what they held.
Value objectOf(std::vector<std::string>& keys, std::vector<Value>& values);

// Compact JSON text, as sent in form fields.
std::string jsonText(const Value& v);

// The deepest nesting of arrays and dictionaries read from JSON text: far
// beyond anything the application or the service writes, and shallow enough
// that copying, comparing or writing a value read never exhausts a stack.
inline constexpr int kMaxJsonDepth = 512;

// Why JSON text was not read.
struct JsonFault {
  bool tooDeep = false;  // nested past the bound; otherwise not JSON
  size_t byte = 0;       // where text that is not JSON went wrong (1 for the first byte)
};

// The one reader of JSON text for the whole program (peers' requests and
// replies, files, stored rows): its value, or a discarded value when the
// text is not one JSON value or nests deeper than `maxDepth`, with `fault`
// saying which. The parser keeps its levels on the heap.
Value readJson(std::string_view text, JsonFault* fault = nullptr, int maxDepth = kMaxJsonDepth);

// The same read handing each event to `events` instead of building a value:
// false when the text is not JSON, nests deeper than `maxDepth` or `events`
// stopped the read.
using JsonEvents = nlohmann::json_sax<Value>;
bool readJsonEvents(std::string_view text, JsonEvents& events, JsonFault* fault = nullptr,
                    int maxDepth = kMaxJsonDepth);

// Reading JSON within a bound of memory.
// What the value read takes in memory, told as it grows: asked for each
// further part (about 64 KB at a time, the rest at the end); false stops
// the read. It may throw instead, which ends the read the same way.
using JsonMemory = std::function<bool(size_t bytes)>;

// readJson, counting what the value takes as it is built and asking
// `spend` for it: a discarded value, `refused` set, when `spend` refused.
// A read that runs out of memory (this one or readJson) throws
// std::bad_alloc, having let go of what it read.
Value readJson(std::string_view text, const JsonMemory& spend, JsonFault* fault = nullptr, int maxDepth = kMaxJsonDepth,
               bool* refused = nullptr);

}  // namespace kit
