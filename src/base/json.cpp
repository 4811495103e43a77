/*
 * Reads JSON text strictly and writes values back as text. parse runs the library's SAX parser
 * over a CountingIter whose shared counter lets StrictSax place its own faults by line and column,
 * and StrictSax builds the tree through a stack of open containers. SortedSax walks the same
 * grammar keeping only each level's last key. The writers share write_value, which takes numbers
 * from append_f64 and strings from append_quoted, and Fields and the read_ functions report shape
 * and type faults as Error through fail.
 */
#include "base/json.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/number_text.hpp"

namespace pel::base::json {
namespace {

// An input iterator that reports how far the lexer has read, so that errors
// found in the SAX handler (duplicates, depth) can name their place.
class CountingIter {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIter(const char* p, const char* begin, std::size_t* read) : p_(p), begin_(begin), read_(read) {}
  reference operator*() const { return *p_; }
  // Every copy shares `read_`, so advancing any copy updates the one counter, which then holds the
  // offset of the next unread byte.
  CountingIter& operator++() {
    ++p_;
    *read_ = static_cast<std::size_t>(p_ - begin_);
    return *this;
  }
  CountingIter operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char* begin_;
  std::size_t* read_;
};

std::string where(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// stack_ holds the open containers, innermost last. Its pointers stay valid because a container
// only gains a child after its previous child has been closed and popped, and object members live
// in map nodes that do not move.
class StrictSax : public nlohmann::json_sax<Value> {
 public:
  StrictSax(std::string_view text, const std::size_t* read) : text_(text), read_(read) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    Value* v = place(Value::object());
    stack_.push_back(v);
    return true;
  }
  // obj[k] inserts the key at once as null, so a repeat of it in the same object is caught by
  // contains even before its value arrives; member_ then tells place where that value goes.
  bool key(string_t& k) override {
    Value& obj = *stack_.back();
    if (obj.contains(k)) return refuse("duplicate field `" + k + "`");
    member_ = &obj[k];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    Value* v = place(Value::array());
    stack_.push_back(v);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // The library's own errors (syntax, a number beyond a double) take the
  // one form every error has: the message, then " at line L column C".
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string msg = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag and the library's own
    // "parse error at line 1, column 4: " lead.
    if (auto close = msg.find("] "); msg.starts_with("[json.exception") && close != std::string::npos)
      msg.erase(0, close + 2);
    if (msg.starts_with("parse error"))
      if (auto colon = msg.find(": "); colon != std::string::npos) msg.erase(0, colon + 2);
    error_ = msg + where(text_, position);
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // The stack size is the current nesting, so with MAX_DEPTH 127 the 127th level opens and the
  // 128th is refused.
  bool enter() {
    if (static_cast<int>(stack_.size()) >= MAX_DEPTH)
      return refuse("recursion limit exceeded: more than " + std::to_string(MAX_DEPTH) + " levels");
    return true;
  }
  // Puts a value where the parser stands: the root when nothing is open, the end of an open array,
  // or else the object member named by the last key.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *member_ = std::move(v);
    return member_;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool refuse(std::string message) {
    error_ = std::move(message) + where(text_, *read_);
    return false;
  }

  std::string_view text_;
  const std::size_t* read_;
  Value root_;
  std::vector<Value*> stack_;
  Value* member_ = nullptr;
  std::string error_;
};

// Reads a text as the strict reader does without building its value, and
// asks more: each object's keys in ascending byte order, so none twice.
class SortedSax : public nlohmann::json_sax<Value> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return enter(true); }
  // The comparison is strict, so a repeated key fails as well as a descending one; std::string
  // compares bytes as unsigned, so "B" (0x42) must come before "a" (0x61).
  bool key(string_t& k) override {
    Level& l = levels_[depth_ - 1];
    if (l.keyed && !(l.last_key < k)) return false;
    l.last_key = k;  // the level's string keeps its capacity from object to object
    l.keyed = true;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter(false); }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Any failure, syntax included, ends the parse with false and no message, as is_sorted_value
  // only answers yes or no.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Level {
    std::string last_key;
    bool keyed = false;
  };
  // Reuses or adds the level for the new depth and clears keyed, so each object's first key is
  // compared with nothing. Arrays take a level too, keeping depth_ equal to the nesting; the limit
  // matches StrictSax.
  bool enter(bool) {
    if (depth_ >= static_cast<std::size_t>(MAX_DEPTH)) return false;
    if (levels_.size() <= depth_) levels_.emplace_back();
    levels_[depth_].keyed = false;
    ++depth_;
    return true;
  }
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
};

// A negative indent gives compact text; otherwise each member or element starts a line indented
// indent*level blanks, e.g. indent 2 puts two blanks before a top object's members. Object members
// come out in the map's ascending key order, which keeps written documents sorted.
void write_value(std::string& out, const Value& v, int indent, int level) {
  auto newline = [&](int lvl) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case Value::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, m] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        append_quoted(out, k);
        out += indent < 0 ? ":" : ": ";
        write_value(out, m, indent, level + 1);
      }
      newline(level);
      out += '}';
      break;
    }
    case Value::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& m : v) {
        if (!first) out += ',';
        first = false;
        newline(level + 1);
        write_value(out, m, indent, level + 1);
      }
      newline(level);
      out += ']';
      break;
    }
    case Value::value_t::number_float: {
      double d = v.get<double>();
      if (std::isfinite(d)) {
        append_f64(out, d);
      } else {
        out += "null";
      }
      break;
    }
    case Value::value_t::string:
      append_quoted(out, v.get_ref<const std::string&>());
      break;
    default:
      out += v.dump(-1, ' ', false, Value::error_handler_t::replace);
  }
}

}  // namespace

void fail(const std::string& message) { throw Error(message); }

// Linear search over the declared names; on a miss the error lists them all, e.g. "mid" among fast
// and slow gives "unknown variant `mid`, expected one of `fast`, `slow`".
std::size_t variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  std::string expected;
  for (std::string_view n : names) {
    if (!expected.empty()) expected += ", ";
    expected += '`';
    expected += n;
    expected += '`';
  }
  fail("unknown variant `" + std::string(name) + "`, expected one of " + expected);
}

Value parse(std::string_view text) {
  // The library's lexer takes a NUL byte for the end of input.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    throw Error("invalid character NUL" + where(text, nul));
  std::size_t read = 0;
  StrictSax sax(text, &read);
  CountingIter first(text.data(), text.data(), &read);
  CountingIter last(text.data() + text.size(), text.data(), &read);
  // The `true` makes the parse strict, so anything after the one value fails; the last `false`
  // keeps comments out.
  if (!Value::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, true, false)) {
    throw Error(sax.error().empty() ? "invalid JSON" + where(text, read) : sax.error());
  }
  return sax.take();
}

bool is_sorted_value(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  SortedSax sax;
  return Value::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
}

std::string end_position(std::string_view text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return where(text, end == std::string_view::npos ? 0 : end + 1);
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + format_f64(v.get<double>()) + "`";
    case Value::value_t::string: return "string " + quote(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

// The array form must have exactly one element per declared name, in declaration order; the object
// form is checked member by member later. value_ is a reference, so the Fields must not outlive v.
Fields::Fields(const Value& v, std::initializer_list<const char*> names, const char* record)
    : value_(v), names_(names) {
  if (v.is_array()) {
    if (v.size() != names_.size())
      fail("invalid length " + std::to_string(v.size()) + ", expected " + record + " with " +
           std::to_string(names_.size()) + " elements");
  } else if (!v.is_object()) {
    fail("invalid type: " + describe(v) + ", expected " + record);
  }
}

std::size_t Fields::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (std::string_view(names_[i]) == name) return i;
  // An undeclared name is a caller's mistake, thrown as logic_error rather than Error, so
  // read_document adds no position to it.
  throw std::logic_error("undeclared field " + std::string(name));
}

const Value* Fields::find(std::string_view name) const {
  if (value_.is_array()) return &value_[index_of(name)];
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

const Value& Fields::operator[](std::size_t i) const {
  if (value_.is_array()) return value_[i];
  // In object form names_.at throws out_of_range for an index past the declared names.
  auto it = value_.find(names_.at(i));
  if (it == value_.end()) fail(std::string("missing field `") + names_[i] + "`");
  return *it;
}

const Value& Fields::operator[](std::string_view name) const { return (*this)[index_of(name)]; }

double read_f64(const Value& v) {
  // Integer members are accepted too; get<double> converts them, so integers beyond 2^53 may
  // round, e.g. 9007199254740993 reads as 9007199254740992.
  if (!v.is_number()) fail("invalid type: " + describe(v) + ", expected f64");
  return v.get<double>();
}

float read_f32(const Value& v) {
  if (!v.is_number()) fail("invalid type: " + describe(v) + ", expected f32");
  return static_cast<float>(v.get<double>());
}

bool read_bool(const Value& v) {
  if (!v.is_boolean()) fail("invalid type: " + describe(v) + ", expected a boolean");
  return v.get<bool>();
}

std::string read_string(const Value& v) {
  if (!v.is_string()) fail("invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

const Value::array_t& read_array(const Value& v, std::size_t count) {
  if (!v.is_array()) fail("invalid type: " + describe(v) + ", expected a sequence");
  if (count != std::string::npos && v.size() != count)
    fail("invalid length " + std::to_string(v.size()) + ", expected " + std::to_string(count) + " elements");
  return v.get_ref<const Value::array_t&>();
}

std::string write(const Value& v) {
  std::string out;
  write_value(out, v, -1, 0);
  return out;
}

void append_compact(std::string& out, const Value& v) { write_value(out, v, -1, 0); }

std::string write_pretty(const Value& v, int indent) {
  std::string out;
  write_value(out, v, indent, 0);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, and the range its
    // second byte must fall in (no overlong forms, surrogates or code points
    // past U+10FFFF). Each broken sequence becomes one replacement character.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // good counts the bytes that fit so far; a lead byte outside C2 to F4 (a continuation byte, an
    // overlong lead, or past F4) leaves length 0 and good 0.
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < s.size()) {
      auto next = static_cast<unsigned char>(s[i + good]);
      bool ok = good == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!ok) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out += REPLACEMENT;
      // Skips the bytes already matched, at least one, so each cut sequence yields one U+FFFD: E2
      // 41 gives one replacement then "A", and E2 82 at the end of the text gives one replacement
      // for both bytes.
      i += std::max<std::size_t>(good, 1);
    }
  }
  out += '"';
}

Value number(double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }

}  // namespace pel::base::json
