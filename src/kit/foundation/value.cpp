#include "kit/foundation/value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Ends what `part` points at and gives back its memory, as the library
// made it.
template <typename Part>
void letGo(Part* part) noexcept {
  std::allocator<Part> alloc;
  std::allocator_traits<std::allocator<Part>>::destroy(alloc, part);
  std::allocator_traits<std::allocator<Part>>::deallocate(alloc, part, 1);
}

}  // namespace

template <>
void nlohmann::ordered_json::json_value::destroy(value_t t) {
  // A container's members are each let go by their own destructor, which
  // comes back here.
  switch (t) {
    case value_t::object: letGo(object); break;
    case value_t::array: letGo(array); break;
    case value_t::string: letGo(string); break;
    case value_t::binary: letGo(binary); break;
    default: break;
  }
}

template <>
nlohmann::ordered_json::basic_json(initializer_list_t init, bool type_deduction, value_t manual_type) {
  // As the library's, but for letting go of the members made when one fails.
  bool isObject = std::all_of(init.begin(), init.end(), [](const detail::json_ref<basic_json>& element) {
    return element->is_array() && element->size() == 2 && (*element)[0].is_string();
  });
  if (!type_deduction) {
    if (manual_type == value_t::array) isObject = false;
    if (manual_type == value_t::object && !isObject)
      throw type_error::create(301, "cannot create object from initializer list", nullptr);
  }
  if (isObject) {
    m_type = value_t::object;
    m_value = value_t::object;
    try {
      for (auto& ref : init) {
        auto element = ref.moved_or_copied();
        m_value.object->emplace(std::move(*((*element.m_value.array)[0].m_value.string)),
                                std::move((*element.m_value.array)[1]));
      }
    } catch (...) {
      m_value.destroy(m_type);
      throw;
    }
  } else {
    m_type = value_t::array;
    m_value.array = create<array_t>(init.begin(), init.end());
  }
  set_parents();
  assert_invariant();
}

namespace kit {

const Value* find(const Value& dict, std::string_view key) {
  if (!dict.is_object()) return nullptr;
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &*it;
}

Value objectForKey(const Value& v, std::string_view key) {
  if (v.is_null()) return 0;
  if (const Value* m = find(v, key)) return *m;
  return nullptr;
}

namespace {

std::string_view skipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

int64_t clampToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t integerOfText(std::string_view text) {
  std::string_view s = skipBlanks(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Saturates like the platform instead of overflowing.
  uint64_t n = 0;
  const uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  for (char c : s) {
    if (c < '0' || c > '9') break;
    unsigned digit = unsigned(c - '0');
    if (n > (limit - digit) / 10) {
      n = limit;
      break;
    }
    n = n * 10 + digit;
  }
  if (negative) return n == limit ? std::numeric_limits<int64_t>::min() : -int64_t(n);
  return int64_t(n);
}

double doubleOfText(std::string_view text) {
  std::string_view s = skipBlanks(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double d = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec == std::errc::result_out_of_range) {
    return (!s.empty() && s[0] == '-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc()) return 0.0;
  (void)ptr;
  return d;
}

bool boolOfText(std::string_view text) {
  std::string_view s = skipBlanks(text);
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  while (!s.empty() && s[0] == '0') s.remove_prefix(1);
  if (s.empty()) return false;
  char c = s[0];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t integerValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_integer: return v.get<int64_t>();
    case Value::value_t::number_unsigned: {
      uint64_t u = v.get<uint64_t>();
      return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
    }
    case Value::value_t::number_float: return clampToInt(v.get<double>());
    case Value::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case Value::value_t::string: return integerOfText(v.get_ref<const std::string&>());
    default: return 0;
  }
}

double doubleValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_integer: return double(v.get<int64_t>());
    case Value::value_t::number_unsigned: return double(v.get<uint64_t>());
    case Value::value_t::number_float: return v.get<double>();
    case Value::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
    case Value::value_t::string: return doubleOfText(v.get_ref<const std::string&>());
    default: return 0.0;
  }
}

bool boolValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return integerValue(v) != 0;
    case Value::value_t::number_float: return v.get<double>() != 0.0;
    case Value::value_t::string: return boolOfText(v.get_ref<const std::string&>());
    default: return false;
  }
}

std::string numberText(int64_t n) { return std::to_string(n); }

std::string numberText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d == 0) return "0";
  if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(int64_t(d));
  // Readings carry one to four decimals; find the fewest that read back
  // exactly (r / 10^k is correctly rounded, as parsing the text would be).
  // Faster than the general shortest search, with the same text.
  if (std::fabs(d) >= 0.1 && std::fabs(d) < 1e11) {
    static constexpr double kScale[] = {10.0, 100.0, 1000.0, 10000.0};
    for (int k = 0; k < 4; ++k) {
      double r = std::nearbyint(d * kScale[k]);
      if (r / kScale[k] != d) continue;
      uint64_t digits = uint64_t(std::fabs(r));
      char buf[32];
      char* p = buf + sizeof buf;
      for (int i = 0; i <= k; ++i) {
        *--p = char('0' + digits % 10);
        digits /= 10;
      }
      *--p = '.';
      do {
        *--p = char('0' + digits % 10);
        digits /= 10;
      } while (digits);
      if (d < 0) *--p = '-';
      return std::string(p, buf + sizeof buf);
    }
  }
  // Plain notation where %g would use it ("0.0001"), exponent beyond.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general);
  (void)ec;
  return std::string(buf, end);
}

std::string stringValue(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::number_integer: return numberText(v.get<int64_t>());
    case Value::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Value::value_t::number_float: return numberText(v.get<double>());
    case Value::value_t::boolean: return v.get<bool>() ? "1" : "0";
    case Value::value_t::null:
    case Value::value_t::discarded: return {};
    default: return jsonText(v);
  }
}

std::string jsonText(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

namespace {

// The types of the values the parser hands its events.
struct JsonEventTypes {
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;
};

// Hands the parser's events on to `Events`, and stops the read where it
// would nest deeper than the bound.
template <class Events>
class DepthBound : public JsonEventTypes {
 public:
  DepthBound(Events& events, int maxDepth, JsonFault& fault) : events_(events), maxDepth_(maxDepth), fault_(fault) {}

  bool null() { return events_.null(); }
  bool boolean(bool b) { return events_.boolean(b); }
  bool number_integer(number_integer_t n) { return events_.number_integer(n); }
  bool number_unsigned(number_unsigned_t n) { return events_.number_unsigned(n); }
  bool number_float(number_float_t n, const string_t& text) { return events_.number_float(n, text); }
  bool string(string_t& s) { return events_.string(s); }
  bool binary(binary_t& b) { return events_.binary(b); }
  bool start_object(std::size_t n) { return open() && events_.start_object(n); }
  bool key(string_t& k) { return events_.key(k); }
  bool end_object() { return --depth_, events_.end_object(); }
  bool start_array(std::size_t n) { return open() && events_.start_array(n); }
  bool end_array() { return --depth_, events_.end_array(); }
  bool parse_error(std::size_t position, const std::string& last, const Value::exception& e) {
    fault_.byte = position;
    return events_.parse_error(position, last, e);
  }

 private:
  bool open() {
    if (++depth_ <= maxDepth_) return true;
    fault_.tooDeep = true;
    return false;
  }

  Events& events_;
  const int maxDepth_;
  JsonFault& fault_;
  int depth_ = 0;
};

// Moves the value of each repeated key to the key's first place and
// leaves a discarded value (which no text reads as) where it was. Small
// objects compare their keys; larger ones sort their places by key, which
// costs n log n whatever keys the text chose (a hash table's cost is the
// sender's to pick: the library's string hash takes no secret).
void foldRepeats(const std::vector<std::string>& keys, std::vector<Value>& values) {
  const size_t n = std::min(keys.size(), values.size());
  auto fold = [&values](size_t first, size_t repeat) {
    values[first] = std::move(values[repeat]);
    values[repeat] = Value(Value::value_t::discarded);
  };
  if (n <= 8) {
    for (size_t i = 1; i < n; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (!values[j].is_discarded() && keys[j] == keys[i]) {
          fold(j, i);
          break;
        }
      }
    }
    return;
  }
  std::vector<size_t> places(n);
  std::iota(places.begin(), places.end(), size_t{0});
  // Stable: equal keys stay in text order, the first place first.
  std::stable_sort(places.begin(), places.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  for (size_t run = 0; run < n;) {
    size_t end = run + 1;
    while (end < n && keys[places[end]] == keys[places[run]]) ++end;
    if (end - run > 1) fold(places[run], places[end - 1]);
    for (size_t k = run + 1; k + 1 < end; ++k) values[places[k]] = Value(Value::value_t::discarded);
    run = end;
  }
}

// What the allocator takes for a block asked for `bytes` (glibc: a word
// of its own, rounded up to 16, at least 32).
size_t heapBlock(size_t bytes) { return std::max<size_t>(32, (bytes + 8 + 15) & ~size_t{15}); }

// What a text's own memory takes beyond the value holding it: the library
// keeps each text in a block of its own, and a long one in another.
size_t textBytes(const std::string& s) {
  return heapBlock(sizeof(std::string)) + (s.capacity() > 15 ? heapBlock(s.capacity() + 1) : 0);
}

// Builds the value from the parser's events. A container's members are
// gathered and the container made once at its end: the library's own
// builder inserts each key into the ordered map by searching the keys before
// it, which costs the square of an object's size. A key given twice keeps
// its first place and its last value, as that insert did. What it builds is
// counted as it grows.
class ValueBuilder : public JsonEventTypes {
 public:
  explicit ValueBuilder(const JsonMemory& spend) : spend_(spend) {}
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  Value take() { return std::move(root_); }
  // Asks for what is counted and not yet asked for: false when refused.
  bool settle() {
    if (!spend_ || pending_ == 0) return true;
    return spend_(std::exchange(pending_, 0));
  }

  bool null() { return add(Value(nullptr)); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(number_integer_t n) { return add(Value(n)); }
  bool number_unsigned(number_unsigned_t n) { return add(Value(n)); }
  bool number_float(number_float_t n, const string_t&) { return add(Value(n)); }
  bool string(string_t& s) {
    Value v(std::move(s));
    count(textBytes(*v.get_ptr<const std::string*>()));
    return add(std::move(v));
  }
  bool binary(binary_t& b) { return add(Value::binary(std::move(b))); }
  bool start_object(std::size_t) { return open(); }
  bool key(string_t& k) {
    auto& keys = frames_[depth_ - 1].keys;
    const size_t before = keys.capacity();
    keys.push_back(std::move(k));
    count((keys.capacity() - before) * sizeof(std::string) +
          (keys.back().capacity() > 15 ? heapBlock(keys.back().capacity() + 1) : 0));
    return true;
  }
  bool end_object() {
    Frame& f = frames_[--depth_];
    count(heapBlock(sizeof(Value::object_t)) + heapBlock(f.values.size() * sizeof(Value::object_t::value_type)));
    return add(objectOf(f.keys, f.values));
  }
  bool start_array(std::size_t) { return open(); }
  bool end_array() {
    Frame& f = frames_[--depth_];
    Value array(Value::value_t::array);
    // The members' block goes with the array: the frame's next one is counted anew.
    count(heapBlock(sizeof(Value::array_t)));
    *array.get_ptr<Value::array_t*>() = std::move(f.values);
    f.values.clear();
    return add(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const Value::exception&) { return false; }
  // Whether the memory was refused.
  bool refused() const { return refused_; }

 private:
  // An open container: its keys when it is an object, and its values.
  struct Frame {
    std::vector<std::string> keys;
    std::vector<Value> values;
  };

  // Asks for memory each time about this much more is counted.
  static constexpr size_t kAskEvery = 64 * 1024;

  void count(size_t bytes) { pending_ += bytes; }

  bool open() {
    if (depth_ == frames_.size()) {
      const size_t before = frames_.capacity();
      frames_.emplace_back();
      count((frames_.capacity() - before) * sizeof(Frame));
    }
    ++depth_;
    return true;
  }

  bool add(Value v) {
    if (depth_ == 0) {
      root_ = std::move(v);
    } else {
      auto& values = frames_[depth_ - 1].values;
      const size_t before = values.capacity();
      values.push_back(std::move(v));
      count((values.capacity() - before) * sizeof(Value));
    }
    if (pending_ < kAskEvery || settle()) return true;
    refused_ = true;
    return false;
  }

  const JsonMemory& spend_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  Value root_;
  size_t pending_ = 0;
  bool refused_ = false;
};

// Where text holds a NUL byte, which the parser takes for its end: 1 for
// the first byte, 0 when there is none. No JSON text holds one.
size_t nulByte(std::string_view text) {
  const size_t at = text.find('\0');
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace

Value objectOf(std::vector<std::string>& keys, std::vector<Value>& values) {
  foldRepeats(keys, values);
  Value object(Value::value_t::object);
  auto& members = static_cast<Value::object_t::Container&>(*object.get_ptr<Value::object_t*>());
  members.reserve(values.size());
  for (size_t i = 0; i < values.size() && i < keys.size(); ++i) {
    if (!values[i].is_discarded()) members.emplace_back(std::move(keys[i]), std::move(values[i]));
  }
  keys.clear();
  values.clear();
  return object;
}

Value readJson(std::string_view text, const JsonMemory& spend, JsonFault* fault, int maxDepth, bool* refused) {
  JsonFault found;
  if (refused) *refused = false;
  if ((found.byte = nulByte(text)) == 0) {
    ValueBuilder builder(spend);
    DepthBound bounded(builder, maxDepth, found);
    const bool read = Value::sax_parse(text.begin(), text.end(), &bounded);
    if (read && builder.settle()) return builder.take();
    if (refused) *refused = read || builder.refused();
  }
  if (fault) *fault = found;
  return Value(Value::value_t::discarded);
}

Value readJson(std::string_view text, JsonFault* fault, int maxDepth) {
  return readJson(text, JsonMemory(), fault, maxDepth);
}

bool readJsonEvents(std::string_view text, JsonEvents& events, JsonFault* fault, int maxDepth) {
  JsonFault found;
  if ((found.byte = nulByte(text)) == 0) {
    DepthBound bounded(events, maxDepth, found);
    if (Value::sax_parse(text.begin(), text.end(), &bounded)) return true;
  }
  if (fault) *fault = found;
  return false;
}

}  // namespace kit
