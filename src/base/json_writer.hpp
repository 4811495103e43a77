#pragma once
// Compact JSON streamed straight into a string: no value tree and no string
// per number, for documents written in a frame (the state documents carry
// every unit of a battle). The caller gives each object's keys in ascending
// byte order, the order every document of ours keeps; numbers take the form
// of base::json::write, non-finite ones written as null, and text with
// broken UTF-8 is repaired, never refused.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pel::base::json {

class Writer {
 public:
  // Appends to `out`, which may already hold text before this document.
  explicit Writer(std::string& out) : out_(out), start_(out.size()) {}

  Writer& begin_object() { return open('{'); }
  Writer& end_object() { return close('}'); }
  Writer& begin_array() { return open('['); }
  Writer& end_array() { return close(']'); }
  // A member's key: a plain word of ours, written without escapes.
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool v);
  Writer& integer(std::uint64_t v);
  Writer& number(double v);
  Writer& number(float v) { return number(static_cast<double>(v)); }
  // Arbitrary text, quoted and repaired.
  Writer& string(std::string_view s);
  // One of our own ASCII words (a kind name, a tag), written as it is.
  Writer& word(std::string_view ascii);
  // A value tree made elsewhere, in the same number form.
  Writer& value(const nlohmann::json& v);
  // Compact JSON text already in this form (made by this writer or by
  // base::json::write), copied as it is.
  Writer& raw(std::string_view text);

  template <class T>
  Writer& optional_integer(const std::optional<T>& v) {
    return v ? integer(static_cast<std::uint64_t>(*v)) : null();
  }
  template <class T, std::size_t N>
  Writer& numbers(const std::array<T, N>& a) {
    begin_array();
    for (const T& v : a) number(v);
    return end_array();
  }
  template <class T, std::size_t N>
  Writer& integers(const std::array<T, N>& a) {
    begin_array();
    for (const T& v : a) integer(static_cast<std::uint64_t>(v));
    return end_array();
  }

 private:
  // A comma goes before anything that follows a finished value.
  void separate() {
    if (out_.size() == start_) return;
    char last = out_.back();
    if (last != '{' && last != '[' && last != ':') out_ += ',';
  }
  Writer& open(char c) {
    separate();
    out_ += c;
    return *this;
  }
  Writer& close(char c) {
    out_ += c;
    return *this;
  }

  std::string& out_;
  std::size_t start_;
};

}  // namespace pel::base::json
