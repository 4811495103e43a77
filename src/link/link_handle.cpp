#include "link/link_handle.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "base/detached_threads.hpp"
#include "base/fatal.hpp"
#include "link/local_link.hpp"
#include "link/online_link.hpp"

namespace pel::link {
namespace {

constexpr const char* TEXT_SEND_REFUSED = "Соединение не успевает передавать приказы";

// Never joined, so that the App never waits on a link; the end of the
// program waits for them (base::end_process).
void start_detached(auto&& body) {
  try {
    base::start_detached(std::forward<decltype(body)>(body));
  } catch (const std::system_error& e) {
    base::fatal(std::string("не удалось запустить поток связи: ") + e.what());
  }
}

void link_thread_main(LinkKind kind, base::Sender<LinkEvent> events, base::Receiver<Packet> outgoing,
                      std::shared_ptr<LinkCancel> cancel, LinkTiming timing,
                      std::shared_ptr<const OnlineOptions> options) {
  base::run_or_die([&] {
    auto online = [&] { return options ? *options : OnlineOptions::from_env(); };
    if (const auto* relay = std::get_if<LinkKind::Relay>(&kind.body)) {
      if (auto error = online_link_run(relay->mode, events, outgoing, *cancel, online()))
        report_failure(events, *cancel, *error);
    } else if (std::holds_alternative<LinkKind::RelayRooms>(kind.body)) {
      if (auto error = list_open_rooms(events, *cancel, online())) report_failure(events, *cancel, *error);
    } else {
      run_local_link(kind, events, outgoing, cancel, timing);
    }
    cancel->cancel();
  });
}

}  // namespace

// ---- SocketCloser ----

SocketCloser& SocketCloser::operator=(SocketCloser&& o) noexcept {
  std::swap(fd_, o.fd_);
  return *this;
}

SocketCloser::~SocketCloser() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketCloser::operator()() {
  if (fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);  // an error (already shut down) changes nothing
  ::close(fd_);
  fd_ = -1;
}

// ---- LinkCancel ----

void LinkCancel::register_closer(SocketCloser closer) {
  std::lock_guard lock(mutex_);
  if (cancelled()) closer();
  else closers_.push_back(std::move(closer));
}

bool LinkCancel::cancel() {
  // The flag comes before the lock, so a register after it closes its own socket.
  bool first = !cancelled_.exchange(true, std::memory_order_acq_rel);
  std::lock_guard lock(mutex_);
  std::vector<SocketCloser> closers;
  closers.swap(closers_);
  for (auto& c : closers) c();
  cancelled_changed_.notify_all();
  return first;
}

bool LinkCancel::wait_cancelled(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return cancelled_changed_.wait_for(lock, bound, [&] { return cancelled(); });
}

void LinkCancel::close_pending(SocketCloser closer) {
  std::lock_guard lock(mutex_);
  std::vector<SocketCloser> closers;
  closers.swap(closers_);
  for (auto& c : closers) c();
  if (cancelled()) closer();
  else closers_.push_back(std::move(closer));
}

void LinkCancel::forget_closers() {
  std::vector<SocketCloser> closers;
  std::lock_guard lock(mutex_);
  closers.swap(closers_);
  // Only their handles close, as each goes: the connections stay up.
}

void report_failure(base::Sender<LinkEvent>& events, LinkCancel& cancel, std::string text) {
  // The link's last word: it goes in behind whatever the App has not taken
  // yet (a player whose frames stalled while the peer left), not in their
  // place, and never finds the queue too full for it.
  if (cancel.cancel()) events.send_last({LinkEvent::Failed{std::move(text)}});
}

// ---- LinkHandle ----

LinkHandle::LinkHandle(base::Sender<Packet> outgoing, base::Receiver<LinkEvent> events,
                       std::shared_ptr<LinkCancel> cancel, LinkTiming timing)
    : outgoing_(std::move(outgoing)), events_(std::move(events)), cancel_(std::move(cancel)), timing_(timing) {}

LinkHandle LinkHandle::start(LinkKind kind, LinkTiming timing, std::shared_ptr<const OnlineOptions> online) {
  auto [packet_tx, packet_rx] = base::bounded_channel<Packet>(LINK_QUEUE_CAPACITY);
  auto [event_tx, event_rx] = base::bounded_channel<LinkEvent>(LINK_QUEUE_CAPACITY);
  auto cancel = std::make_shared<LinkCancel>();
  start_detached([kind = std::move(kind), events = std::move(event_tx), outgoing = std::move(packet_rx), cancel,
                  timing, online = std::move(online)]() mutable {
    link_thread_main(std::move(kind), std::move(events), std::move(outgoing), std::move(cancel), timing,
                     std::move(online));
  });
  return LinkHandle(std::move(packet_tx), std::move(event_rx), std::move(cancel), timing);
}

LinkHandle& LinkHandle::operator=(LinkHandle&& o) noexcept {
  if (this != &o) {
    release();
    outgoing_ = std::move(o.outgoing_);
    events_ = std::move(o.events_);
    cancel_ = std::move(o.cancel_);
    timing_ = o.timing_;
    closing_ = o.closing_;
  }
  return *this;
}

LinkHandle::~LinkHandle() { release(); }

void LinkHandle::release() {
  if (cancel_ && !closing_) cancel_->cancel();
  outgoing_.reset();
  events_.reset();
  cancel_.reset();
}

std::optional<std::string> LinkHandle::send(Packet packet) {
  if (outgoing_.try_send(std::move(packet)) == base::SendStatus::Ok) return std::nullopt;
  return TEXT_SEND_REFUSED;
}

void LinkHandle::close(std::uint64_t session) && {
  if (!cancel_) return;
  if (outgoing_.try_send(Packet{Packet::Leave{session}}) == base::SendStatus::Ok) {
    closing_ = true;
    start_detached([cancel = cancel_, delay = timing_.close_delay] {
      // The link sends the Leave and ends by itself once the queues are
      // released; the cancel is for one stuck in a write to a peer that
      // reads nothing. Not cut short by the end of the program: a quit right
      // after a leave still delivers it.
      if (!cancel->wait_cancelled(delay)) cancel->cancel();
    });
  } else {
    cancel_->cancel();
  }
  closing_ = true;  // the cancel is arranged either way
  release();
}

}  // namespace pel::link
