/*
 * Turns doubles and floats into the shortest decimal text that reads back to the same value. One
 * template takes std::to_chars' shortest scientific digits and splits them into a digit string and
 * a decimal exponent. It then lays them out in plain or exponent form. The public functions differ
 * only in the type passed in and in whether they append or return a new string.
 */
#include "base/number_text.hpp"

#include <charconv>
#include <cmath>

namespace pel::base {

namespace {

// The shortest digits that read back to the same value of T, laid out by
// the rules of format_f64, appended without a string of their own.
template <class T>
void append_shortest(std::string& out, T v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
    return;
  }
  if (v == 0.0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }

  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buf[64];
  // For a float T these are the float's own shortest digits, so 0.1f yields "1e-01" here rather
  // than the widened double's seventeen digits.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  char digit_buf[32];
  std::size_t n = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digit_buf[n++] = c;
  std::string_view digits(digit_buf, n);
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  // from_chars rejects a leading '+', hence the strip above; "-07" reads as -7.
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  // 1.5e16 has digits "15" and exp 16, giving 1.5e16; 1e-7 has the single digit "1", giving 1e-7
  // with no point.
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    char exp_buf[8];
    auto written = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exp);
    out.append(exp_buf, written.ptr);
    return;
  }
  // 0.00123 has digits "123" and exp -3, so two zeros follow "0.", giving 0.00123.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return;
  }
  // 2.5 has digits "25" and int_len 1, giving 2.5; 1200 has digits "12" and int_len 4, padded to
  // 1200.0.
  auto int_len = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, int_len);
    out += '.';
    out += digits.substr(int_len);
  }
}

}  // namespace

void append_f64(std::string& out, double v) { append_shortest(out, v); }

std::string format_f64(double v) {
  std::string out;
  append_shortest(out, v);
  return out;
}

std::string format_f32_shortest(float v) {
  std::string out;
  append_shortest(out, v);
  return out;
}

}  // namespace pel::base
