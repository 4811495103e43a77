// The local link's byte stream: frames read one after another until the
// stream ends or a frame is refused; a hello is checked as the link would.
#include <algorithm>
#include <cstring>
#include <optional>
#include <variant>

#include "fuzz_input.hpp"
#include "link/local_link.hpp"

namespace {

class Bytes : public pel::link::ByteSource {
 public:
  explicit Bytes(std::string_view b) : bytes_(b) {}
  void read_exact(std::span<char> buffer) override {
    using pel::link::IoError;
    if (buffer.size() > bytes_.size() - at_) throw IoError(pel::link::IoErrorKind::UnexpectedEof, "eof");
    std::memcpy(buffer.data(), bytes_.data() + at_, buffer.size());
    at_ += buffer.size();
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(pel::fuzz::text(data, size));
  while (!in.done()) {
    std::optional<pel::link::Packet> p;
    try {
      p = pel::link::read_frame(in);
    } catch (const pel::link::IoError&) {
      return 0;
    }
    if (const auto* hello = std::get_if<pel::link::Packet::Hello>(&p->body))
      (void)pel::link::check_hello(hello->protocol, hello->version, hello->rules, 42);
  }
  return 0;
}
