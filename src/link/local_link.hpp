#pragma once
// The local link: packets framed on a byte stream ("PMB1", a u32
// little-endian body length, the packet's JSON), the hello check, and the
// test link over TCP that PEL_LOCAL_TEST switches on.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "link/link_handle.hpp"
#include "link/protocol.hpp"
#include "link/time_source.hpp"

namespace pel::link {

constexpr std::string_view FRAME_MAGIC = "PMB1";
constexpr std::size_t FRAME_HEADER_LEN = 8;
constexpr std::size_t MAX_FRAME_LEN = 32768;

constexpr std::string_view HELLO_PROTOCOL = "PEL-BT/1";
constexpr std::string_view GAME_VERSION = "0.16.15";

enum class IoErrorKind { Other, InvalidData, UnexpectedEof, Os, TimedOut };

// A failed read or write of a byte stream; the text is shown to the player
// inside the link's failure texts.
class IoError : public std::runtime_error {
 public:
  IoError(IoErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  IoErrorKind kind() const { return kind_; }

 private:
  IoErrorKind kind_;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or throws IoError.
  virtual void write_all(std::string_view bytes) = 0;
  virtual void flush() = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `buffer` completely or throws IoError (UnexpectedEof when the
  // stream ends first).
  virtual void read_exact(std::span<char> buffer) = 0;
};

// Writes one frame; returns its size (body + 8). A packet whose JSON is over
// the limit is refused before any byte is written, so the stream stays
// aligned.
std::size_t write_frame(ByteSink& out, const Packet& packet);
// Reads one frame. A bad header is refused before any body byte is read or
// any buffer allocated.
Packet read_frame(ByteSource& in);

// True only for this build's protocol tag, game version and rules
// fingerprint, compared byte for byte.
bool check_hello(std::string_view protocol, std::string_view version, std::uint64_t rules);
// The same against a given fingerprint.
bool check_hello(std::string_view protocol, std::string_view version, std::uint64_t rules,
                 std::uint64_t local_rules);

// What the writer and the reader of one connection share.
struct ReaderState {
  // Milliseconds from the link's start to the last frame received; 0 before
  // the first.
  std::atomic<std::uint64_t> last_heard_ms{0};
  // The reader has stopped: the stream ended, or the link was cancelled.
  std::atomic<bool> done{false};
};

// The writer's wait for its reader once it has nothing more to write (the
// player left, or a write failed): until the reader has stopped or the link
// is cancelled, or the stream has brought nothing for `silence` since the
// wait began or the last frame, whichever is later. A program that was
// stopped finds its last frame long ago and the peer's last words (its
// Leave, its close) still unread; the reader hands them on first. `start`
// is the link's start on `time`'s clock.
void wait_for_reader(const ReaderState& state, const LinkCancel& cancel, TimeSource& time,
                     TimeSource::Instant start, std::chrono::milliseconds silence);

// Runs a local kind on the link thread: opens the test link and, once
// connected, writes until the link ends. A failure is reported through
// `report_failure`; a cancel ends it silently. The caller cancels the link
// afterwards.
void run_local_link(const LinkKind& kind, base::Sender<LinkEvent>& events, base::Receiver<Packet>& outgoing,
                    const std::shared_ptr<LinkCancel>& cancel, const LinkTiming& timing);

}  // namespace pel::link
