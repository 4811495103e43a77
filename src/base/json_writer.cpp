/*
 * Each value method first calls separate, which puts a comma after any finished sibling, then
 * appends its text straight to the caller's string. string, number and value reuse base::json's
 * quoting and number writers, while key and word copy their text with no escaping.
 */
#include "base/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "base/json.hpp"
#include "base/number_text.hpp"

namespace pel::base::json {

Writer& Writer::key(std::string_view k) {
  separate();
  out_ += '"';
  out_ += k;
  out_ += "\":";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::uint64_t v) {
  separate();
  // A uint64 has at most 20 decimal digits, so 24 bytes always hold it.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

Writer& Writer::number(double v) {
  separate();
  if (std::isfinite(v)) {
    append_f64(out_, v);
  } else {
    out_ += "null";
  }
  return *this;
}

Writer& Writer::string(std::string_view s) {
  separate();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::word(std::string_view ascii) {
  separate();
  out_ += '"';
  out_ += ascii;
  out_ += '"';
  return *this;
}

Writer& Writer::value(const nlohmann::json& v) {
  separate();
  append_compact(out_, v);
  return *this;
}

Writer& Writer::raw(std::string_view text) {
  separate();
  out_ += text;
  return *this;
}

}  // namespace pel::base::json
