/*
 * Tests the framed packet link over an in-memory stream. write_frame puts an eight-byte header (a
 * four-byte magic, then the body length as four little-endian bytes) before the JSON body and
 * flushes once. read_frame reads that header, refuses a bad one before touching the body, then
 * parses the body. MemoryStream serves as both the sink written to and the source read from, and
 * it records flushes, the read position and the largest single read. The tests cover exact bytes,
 * the length limit on both sides, truncated and malformed input, random garbage and the Hello
 * compatibility check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "link/local_link.hpp"
#include "sim/rules_fingerprint.hpp"

using namespace pel::link;

namespace {

class MemoryStream : public ByteSink, public ByteSource {
 public:
  explicit MemoryStream(std::string data = {}) : data_(std::move(data)) {}
  void write_all(std::string_view bytes) override { data_ += bytes; }
  void flush() override { ++flushes; }
  // A short read moves the position to the end and throws UnexpectedEof. max_read only grows on
  // reads that succeed, so it shows the largest buffer the reader actually asked for.
  void read_exact(std::span<char> buffer) override {
    if (data_.size() - pos_ < buffer.size()) {
      pos_ = data_.size();
      throw IoError(IoErrorKind::UnexpectedEof, "end of stream");
    }
    std::memcpy(buffer.data(), data_.data() + pos_, buffer.size());
    pos_ += buffer.size();
    max_read = std::max(max_read, buffer.size());
  }
  const std::string& data() const { return data_; }
  std::size_t pos() const { return pos_; }
  int flushes = 0;
  std::size_t max_read = 0;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Builds a header: the magic, then the length's low byte first; for example, a length of 10 gives
// the bytes 0x0A, 0, 0, 0.
std::string header(std::string_view magic, std::uint32_t len) {
  std::string h(magic);
  for (int i = 0; i < 4; ++i) h += static_cast<char>((len >> (8 * i)) & 0xFF);
  return h;
}

// A Hello whose JSON body is exactly `size` bytes.
Packet hello_of_size(std::size_t size) {
  // base is the JSON size with an empty protocol. Padding the protocol with size - base 'x'
  // characters grows the body by exactly that much, so size must be at least base.
  Packet p{Packet::Hello{"", "", 0}};
  std::size_t base = p.write_json().size();
  std::get<Packet::Hello>(p.body).protocol = std::string(size - base, 'x');
  return p;
}

// Returns the error read_frame throws. If it throws none, the test gets a non-fatal failure and an
// Other error with no message, so the caller's checks still run.
IoError read_error(std::string bytes) {
  MemoryStream in(std::move(bytes));
  try {
    read_frame(in);
  } catch (const IoError& e) {
    return e;
  }
  ADD_FAILURE() << "frame read";
  return IoError(IoErrorKind::Other, "");
}

}  // namespace

TEST(Frame, PingIsWrittenByteForByte) {
  MemoryStream out;
  // A frame is 8 header bytes plus the 10-byte JSON body, 18 in all.
  EXPECT_EQ(write_frame(out, Packet{Packet::Ping{7}}), 18u);
  const unsigned char expected_header[] = {0x50, 0x4D, 0x42, 0x31, 0x0A, 0x00, 0x00, 0x00};
  ASSERT_EQ(out.data().size(), 18u);
  EXPECT_EQ(std::memcmp(out.data().data(), expected_header, 8), 0);
  EXPECT_EQ(out.data().substr(8), R"({"Ping":7})");
  EXPECT_EQ(out.flushes, 1);

  // Two frames back to back show that read_frame consumes exactly one frame and leaves the stream
  // at the next header.
  MemoryStream in(out.data() + out.data());
  EXPECT_EQ(read_frame(in), Packet{Packet::Ping{7}});
  EXPECT_EQ(read_frame(in), Packet{Packet::Ping{7}});
}

TEST(Frame, LengthLimitOnBothSides) {
  MemoryStream out;
  // A body of exactly MAX_FRAME_LEN bytes is accepted on write and read; one byte more is refused
  // before anything reaches the sink.
  Packet biggest = hello_of_size(MAX_FRAME_LEN);
  EXPECT_EQ(write_frame(out, biggest), MAX_FRAME_LEN + 8);
  MemoryStream in(out.data());
  EXPECT_EQ(read_frame(in), biggest);

  MemoryStream refused;
  try {
    write_frame(refused, hello_of_size(MAX_FRAME_LEN + 1));
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoErrorKind::InvalidData);
    EXPECT_STREQ(e.what(), "Слишком большой пакет");
  }
  EXPECT_TRUE(refused.data().empty());
}

TEST(Frame, BadHeadersAreRefusedBeforeTheBody) {
  const std::string body = R"({"Ping":7})";
  // Each byte of the magic is broken in turn, then a zero length and lengths the reader must
  // refuse as too large.
  const std::string cases[] = {
      header("XMB1", 10), header("PXB1", 10), header("PMX1", 10), header("PMB2", 10),
      header("PMB1", 0),  header("PMB1", 32769), header("PMB1", 40000), header("PMB1", 0xFFFFFFFF),
  };
  for (const auto& h : cases) {
    MemoryStream in(h + body);
    try {
      read_frame(in);
      ADD_FAILURE() << "accepted";
    } catch (const IoError& e) {
      EXPECT_EQ(e.kind(), IoErrorKind::InvalidData);
      EXPECT_STREQ(e.what(), "Неверный заголовок пакета");
    }
    EXPECT_EQ(in.pos(), 8u);  // the body stays unread
  }
}

TEST(Frame, BrokenStreamsAndBodies) {
  // Both a header cut after five bytes and a body shorter than its stated length end in
  // UnexpectedEof.
  EXPECT_EQ(read_error(header("PMB1", 10).substr(0, 5)).kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(read_error(header("PMB1", 10) + "{\"Ping\"").kind(), IoErrorKind::UnexpectedEof);

  // These bodies are unterminated JSON, an unknown packet name, a string instead of an object,
  // trailing garbage, and a byte that is not valid UTF-8. Each is reported as Other, carrying the
  // parser's position text.
  for (std::string body : {std::string("{\"Ping\":"), std::string("{\"Bye\":1}"), std::string("\"Ping\""),
                           std::string("{\"Ping\":7}x"), std::string("{\"Hello\":{\"protocol\":\"\xff\"}}")}) {
    IoError e = read_error(header("PMB1", static_cast<std::uint32_t>(body.size())) + body);
    EXPECT_EQ(e.kind(), IoErrorKind::Other) << body;
    EXPECT_NE(std::string(e.what()).find("line 1"), std::string::npos) << e.what();
  }
  // Trailing white space after the packet is fine.
  std::string body = "{\"Ping\":7}\n ";
  MemoryStream in(header("PMB1", static_cast<std::uint32_t>(body.size())) + body);
  EXPECT_EQ(read_frame(in), Packet{Packet::Ping{7}});
}

TEST(Frame, GarbageNeverCrashesOrOverAllocates) {
  std::mt19937_64 rng(20261214);
  MemoryStream valid;
  write_frame(valid, Packet{Packet::Ticks{7, {TickFrame{60, {{1, {pel::sim::Order::Assault{}}}}, 99}}}});
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    // Even rounds corrupt one to four random bytes of a valid frame. Odd rounds pair a proper
    // header with a random length below 64 and up to 71 random bytes, so the length and the body
    // usually disagree.
    if (round % 2 == 0) {
      // Mutations of a valid frame reach the JSON reader.
      bytes = valid.data();
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    } else {
      bytes = header("PMB1", static_cast<std::uint32_t>(rng() % 64));
      for (std::size_t n = rng() % 72; n > 0; --n) bytes += static_cast<char>(rng());
    }
    MemoryStream in(bytes);
    // Reads frames until one fails. Any exception other than IoError escapes and fails the test.
    try {
      while (true) read_frame(in);
    } catch (const IoError&) {
    }
    // A corrupted length must be refused from the header alone, never read into a buffer past the
    // limit.
    EXPECT_LE(in.max_read, MAX_FRAME_LEN);
  }
}

TEST(Hello, OnlyThisBuildPasses) {
  const std::uint64_t rules = 0x1234567890ABCDEFull;
  // The protocol and version must match byte for byte. Case, a trailing space or an embedded NUL
  // each fail, as does a rules fingerprint that differs.
  EXPECT_TRUE(check_hello("PEL-BT/1", "0.16.15", rules, rules));
  EXPECT_FALSE(check_hello("PEL-BT/1", "0.16.15", rules + 1, rules));
  EXPECT_FALSE(check_hello("PEL-BT/2", "0.16.15", rules, rules));
  EXPECT_FALSE(check_hello("pel-bt/1", "0.16.15", rules, rules));
  EXPECT_FALSE(check_hello("PEL-BT/1", "0.16.14", rules, rules));
  EXPECT_FALSE(check_hello("PEL-BT/1", "0.16.15 ", rules, rules));
  EXPECT_FALSE(check_hello("PEL-BT/1", std::string_view("0.16.15\0", 8), rules, rules));

  const std::uint64_t ours = pel::sim::builtin_rules_fingerprint();
  // Without the last argument, the check compares against this build's rules fingerprint; flipping
  // its low bit is enough to fail.
  EXPECT_TRUE(check_hello("PEL-BT/1", "0.16.15", ours));
  EXPECT_FALSE(check_hello("PEL-BT/1", "0.16.15", ours ^ 1));
}
