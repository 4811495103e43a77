#pragma once
// Strict JSON reading and number-exact writing.
//
// Reading rules shared by every document, packet and settings file: the
// whole text must be one value (white space around it only), nesting is
// limited to 127 levels, an object member given twice is an error, and errors
// name the line and column. Records are read by name from an object (unknown
// members skipped, known ones required) or from an array of their members in
// declaration order.
#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pel::base::json {

using Value = nlohmann::json;

constexpr int MAX_DEPTH = 127;

// A read error: the reader's description, with line and column for text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message);

// Parses `text` under the strict rules; throws Error.
Value parse(std::string_view text);

// Whether `text` is one value the strict reader takes whose objects all keep
// their keys in ascending byte order (as everything our writers make does),
// checked without building the value.
bool is_sorted_value(std::string_view text);

// " at line L column C" of the last character that is not white space.
std::string end_position(std::string_view text);

// The JSON type name used in error messages ("floating point `2.5`").
std::string describe(const Value& v);

// The place of `name` among an enumeration's variant names; an unknown name
// fails with the names it could have been.
std::size_t variant_index(std::string_view name, std::span<const std::string_view> names);

// Members of a record, by declaration index, from either record form.
class Fields {
 public:
  Fields(const Value& v, std::initializer_list<const char*> names, const char* record = "record");

  // The member at declaration index `i`; a missing one is an error naming it.
  const Value& operator[](std::size_t i) const;
  // By name; the name must be one of the declared ones.
  const Value& operator[](std::string_view name) const;
  // An optional member: null pointer when absent (object form only).
  const Value* find(std::string_view name) const;

 private:
  std::size_t index_of(std::string_view name) const;
  const Value& value_;
  std::vector<const char*> names_;
};

template <std::integral T>
constexpr const char* int_type_name() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_signed_v<T>)
    return sizeof(T) == 1 ? "i8" : sizeof(T) == 2 ? "i16" : sizeof(T) == 4 ? "i32" : "i64";
  else
    return sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
}

// Integer members take JSON integers within their width only: fractions,
// exponents, strings, booleans and null are refused.
template <std::integral T>
T read_int(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return static_cast<T>(i);
  } else {
    fail("invalid type: " + describe(v) + ", expected " + int_type_name<T>());
  }
  fail("invalid value: " + describe(v) + ", expected " + int_type_name<T>());
}

double read_f64(const Value& v);
float read_f32(const Value& v);
bool read_bool(const Value& v);
std::string read_string(const Value& v);

// An array of exactly `count` elements (or any count when `count` is npos).
const Value::array_t& read_array(const Value& v, std::size_t count = std::string::npos);

template <class T, std::size_t N, class F>
std::array<T, N> read_fixed(const Value& v, F&& element) {
  const auto& a = read_array(v, N);
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = element(a[i]);
  return out;
}

template <std::size_t N>
std::array<double, N> read_f64s(const Value& v) {
  return read_fixed<double, N>(v, read_f64);
}

template <class T, class F>
std::vector<T> read_list(const Value& v, F&& element) {
  const auto& a = read_array(v);
  std::vector<T> out;
  out.reserve(a.size());
  for (const auto& e : a) out.push_back(element(e));
  return out;
}

// Compact text with our number form; f64 non-finite values become null and
// invalid UTF-8 in strings is replaced rather than thrown on.
std::string write(const Value& v);
void append_compact(std::string& out, const Value& v);
// Pretty text, `indent` blanks per level, "\n" line ends.
std::string write_pretty(const Value& v, int indent = 2);
// A JSON string literal for `s`: control characters escaped, other
// characters as they are, each broken UTF-8 sequence one U+FFFD.
std::string quote(std::string_view s);
void append_quoted(std::string& out, std::string_view s);
// A number member value: null when not finite.
Value number(double v);

// Parses `text` and reads it with `reader`. A fault the reader finds in the
// parsed value is reported at the end of the document, so every error names
// a line and column.
template <class F>
auto read_document(std::string_view text, F&& reader) -> decltype(reader(std::declval<const Value&>())) {
  Value v = parse(text);
  try {
    return reader(static_cast<const Value&>(v));
  } catch (const Error& e) {
    throw Error(std::string(e.what()) + end_position(text));
  }
}

}  // namespace pel::base::json
