#include "link/sim_thread.hpp"

#include <pthread.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/saturating.hpp"
#include "link/net_trace.hpp"
#include "sim/match/balance.hpp"
#include "sim/state_digest.hpp"

namespace pel::link {

using namespace std::chrono_literals;

namespace {

SimClock::Duration add_durations(SimClock::Duration a, SimClock::Duration b) {
  SimClock::Duration::rep sum = 0;
  if (__builtin_add_overflow(a.count(), b.count(), &sum)) base::fatal("overflow when adding durations");
  return SimClock::Duration(sum);
}

SimClock::Duration since(TimeSource::Instant from, TimeSource::Instant to) {
  // A clock that steps back counts as no time at all.
  return to > from ? std::chrono::duration_cast<SimClock::Duration>(to - from) : SimClock::Duration(0);
}

double in_seconds(SimClock::Duration e) {
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(e);
  return static_cast<double>(whole.count()) + static_cast<double>((e - whole).count()) / 1e9;
}

// An optional sign, then digits with an optional point and exponent, or one
// of the words inf, infinity, nan in any case; nothing around it.
std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string lower;
  for (char c : body) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "inf" || lower == "infinity") {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero.
    bool large = false;
    auto e = body.find_first_of("eE");
    large = e == std::string_view::npos || body[e + 1] != '-';
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

double rate_for(const sim::Sim& sim, bool networked, bool follower) {
  if (networked || follower || sim.arena == 0) return 1.0;
  auto text = base::env("PEL_CAMPAIGN_TEST_RATE");
  double rate = campaign_test_rate(text ? std::optional<std::string_view>(*text) : std::nullopt);
  if (rate > 1.0)
    base::logger("pelmark::sim_thread")
        ->warn("CAMPAIGN_TEST_RATE={}: ускоренная приёмка, не измерение производительности", rate);
  return rate;
}

// Everything the thread owns. The Sim never leaves it.
struct SimThreadRun {
  // Members go in reverse order: the tick channel closes last, so whoever sees it closed finds the
  // frame and command channels closed too.
  base::Sender<TickFrame> ticks;
  sim::Sim sim;
  base::Receiver<FrameBatch> frames;
  base::Receiver<CommandBatch> commands;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SimClock> clock;
  std::shared_ptr<SnapshotSlot> snapshot;
  std::shared_ptr<ErrorSlot> error;
  double rate = 1.0;
  bool follower = false;
  bool networked = false;  // an authority whose frames go to a peer
  bool keep_backlog = false;
  std::shared_ptr<TimeSource> time;
  std::function<void(const sim::Sim&)> after_step;
  std::optional<FrameReplay> replay;  // a follower's

  std::uint64_t start_tick = 0;
  // Commands by target tick, each list in arrival order.
  std::map<std::uint64_t, std::vector<sim::SimCommand>> pending;

  void file_commands() {
    for (;;) {
      auto batch = commands.try_recv();
      if (batch.status != base::RecvStatus::Ok) return;
      for (ScheduledCommand& c : *batch.value)
        pending[c.tick].push_back(sim::SimCommand{std::move(c.command), c.source});
    }
  }

  // Every entry whose tick has come, or passed, in tick order; one call each.
  // A networked authority applies only what its tick's frame carries.
  void apply_due_commands(FrameOrders& frame_orders) {
    while (!pending.empty() && pending.begin()->first <= sim.tick) {
      std::vector<sim::SimCommand> due = std::move(pending.begin()->second);
      pending.erase(pending.begin());
      if (networked) due = collect_frame_orders(std::move(due), frame_orders);
      sim.apply_commands(due);
    }
  }

  // A lockstep failure: the text, then the thread stops after this pass.
  void fail(std::string text) {
    error->set(std::move(text));
    stop->store(true);
  }

  // The stepped tick as its frame, for the peer. False when the pass ends
  // here: a failure, or the match has its result.
  bool send_frame(FrameOrders orders) {
    trace_sim_state(sim);
    TickFrame frame;
    frame.tick = sim.tick;
    frame.orders = std::move(orders);
    if (sim.tick % DIGEST_EVERY_TICKS == 0) frame.digest = sim::checked_digest(sim);
    if (ticks.try_send(std::move(frame)) != base::SendStatus::Ok) {
      fail(std::string(TICK_QUEUE_FULL_TEXT));
      return false;
    }
    if (sim.result) {
      // The last frame carries the final tick; nothing more until resumed.
      clock->set_paused(true);
      return false;
    }
    return true;
  }

  void step() {
    sim.step();
    if (after_step) after_step(sim);
  }

  void publish() { snapshot->publish(sim.view()); }

  void authority_pass() {
    file_commands();
    std::uint64_t target = clock_tick(start_tick, clock->elapsed_seconds(), rate);
    std::uint64_t stepped = 0;
    bool ended = false;
    // A decided local match stands at its result's tick, resumed or not: its
    // view, and a picture taken of it, is the same however late it is looked
    // at. (A networked one pauses there and sends its last frame.)
    while ((networked || !sim.result) && sim.tick < target && stepped < CATCH_UP_TICKS) {
      file_commands();
      FrameOrders frame_orders;
      apply_due_commands(frame_orders);
      step();
      ++stepped;
      if (networked && !send_frame(std::move(frame_orders))) {
        ended = true;
        break;
      }
    }
    if (!ended && !keep_backlog && target > sim.tick && target - sim.tick > CATCH_UP_TICKS)
      clock->drop_backlog(sim.tick > start_tick ? sim.tick - start_tick : 0, rate);
    if (stepped > 0) publish();
  }

  // A follower's ticks come only from the authority's frames, which the
  // lockstep replays here; the view follows every batch, one cut short by a
  // failure too. False once the authority's side is gone.
  bool follower_pass() {
    auto batch = frames.recv_timeout(10ms);
    if (batch.status == base::RecvStatus::Disconnected) return false;
    if (batch.status != base::RecvStatus::Ok) return true;
    std::optional<std::string> failure = replay->replay(sim, *batch.value);
    publish();
    if (failure) fail(std::move(*failure));
    return true;
  }

  void run() {
    if (stop->load()) return;
    for (;;) {
      bool paused = clock->paused();
      if (follower) {
        if (!follower_pass()) return;
      } else if (paused) {
        time->sleep_for(10ms);
      } else {
        authority_pass();
        time->sleep_for(2ms);
      }
      if (stop->load()) return;
    }
  }
};

}  // namespace

// --- SimClock ---

SimClock::SimClock(std::shared_ptr<TimeSource> time) : time_(std::move(time)), resumed_at_(time_->now()) {}

bool SimClock::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void SimClock::set_paused(bool paused) {
  std::lock_guard lock(mutex_);
  if (paused == paused_) return;
  TimeSource::Instant now = time_->now();
  if (paused) accumulated_ = add_durations(accumulated_, since(resumed_at_, now));
  resumed_at_ = now;
  paused_ = paused;
}

SimClock::Duration SimClock::elapsed_locked() const {
  if (paused_) return accumulated_;
  return add_durations(accumulated_, since(resumed_at_, time_->now()));
}

double SimClock::elapsed_seconds() const {
  std::lock_guard lock(mutex_);
  return in_seconds(elapsed_locked());
}

std::optional<double> SimClock::running_seconds() const {
  std::lock_guard lock(mutex_);
  if (paused_) return std::nullopt;
  return in_seconds(elapsed_locked());
}

void SimClock::drop_backlog(std::uint64_t stepped, double rate) {
  std::lock_guard lock(mutex_);
  accumulated_ = elapsed_locked();
  resumed_at_ = time_->now();
  // The running time that reads back as the stepped ticks plus the kept
  // backlog at this rate. Keeping (stepped / rate + 8) ticks of time instead
  // would leave 8 x rate ticks due, more than one pass steps, so above rate 1
  // every pass would drop the backlog again and the match would race on.
  std::uint64_t keep_ticks = base::saturating_add<std::uint64_t>(stepped, CATCH_UP_TICKS);
  double keep = static_cast<double>(keep_ticks) / rate * sim::TICK_SECONDS;
  // Rounded up to whole nanoseconds so that it reads back as no fewer ticks.
  Duration kept(base::saturating_cast<Duration::rep>(std::ceil(keep * 1e9)));
  if (accumulated_ > kept) accumulated_ = kept;
}

// --- SnapshotSlot ---

SnapshotSlot::SnapshotSlot(sim::SimView first) : view_(std::move(first)) {}

void SnapshotSlot::publish(sim::SimView view) {
  std::lock_guard lock(mutex_);
  std::vector<sim::SimEvent> events = std::move(view_.events);
  events.insert(events.end(), view.events.begin(), view.events.end());
  view.events = std::move(events);
  view_ = std::move(view);
}

std::optional<sim::SimView> SnapshotSlot::take(std::optional<std::uint64_t> known_tick, bool wait) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return std::nullopt;
  }
  if (known_tick && *known_tick == view_.tick && view_.events.empty()) return std::nullopt;
  std::vector<sim::SimEvent> events = std::move(view_.events);
  view_.events.clear();
  sim::SimView out = view_;
  out.events = std::move(events);
  return out;
}

std::uint64_t SnapshotSlot::tick() {
  std::lock_guard lock(mutex_);
  return view_.tick;
}

// --- ErrorSlot ---

void ErrorSlot::set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::optional<std::string> ErrorSlot::get() const {
  std::lock_guard lock(mutex_);
  return text_;
}

// --- lockstep ---

std::string divergence_text(std::uint64_t tick) {
  std::string text(DIVERGENCE_TEXT);
  text.replace(text.find("{}"), 2, std::to_string(tick));
  return text;
}

std::vector<sim::SimCommand> collect_frame_orders(std::vector<sim::SimCommand> due, FrameOrders& frame_orders) {
  std::vector<sim::SimCommand> kept;
  kept.reserve(due.size());
  for (sim::SimCommand& command : due) {
    auto order = sim::Order::from_command(command);
    if (!order) continue;
    auto& [side, o] = *order;
    if (side > 1 || !o.is_valid() || frame_orders.size() >= MAX_ORDERS_PER_FRAME) continue;
    frame_orders.emplace_back(side, std::move(o));
    kept.push_back(std::move(command));
  }
  return kept;
}

bool frame_follows(const TickFrame& frame, std::uint64_t tick) {
  if (tick == std::numeric_limits<std::uint64_t>::max() || frame.tick != tick + 1) return false;
  if (frame.orders.size() > MAX_ORDERS_PER_FRAME) return false;
  for (const auto& [side, order] : frame.orders)
    if (side > 1 || !order.is_valid()) return false;
  return true;
}

FrameReplay::FrameReplay(std::optional<OnlineReport> online, std::function<void(const sim::Sim&)> after_step)
    : online_(std::move(online)), after_step_(std::move(after_step)) {}

std::optional<std::string> FrameReplay::replay(sim::Sim& sim, const FrameBatch& batch) {
  for (const TickFrame& frame : batch)
    if (std::optional<std::string> failure = replay_frame(sim, frame)) return failure;
  return std::nullopt;
}

std::optional<std::string> FrameReplay::replay_frame(sim::Sim& sim, const TickFrame& frame) {
  // Online the server's frames run on past the end; they change nothing.
  if (online_ && sim.result) return std::nullopt;
  if (!frame_follows(frame, sim.tick)) return std::string(TICK_SEQUENCE_TEXT);

  std::vector<sim::SimCommand> commands;
  commands.reserve(frame.orders.size());
  for (const auto& [side, order] : frame.orders) {
    sim::SimCommand command = order.into_command(side);
    command.source = data::OrderSource::Network;
    commands.push_back(std::move(command));
  }
  sim.apply_commands(commands);
  sim.step();
  if (after_step_) after_step_(sim);
  trace_sim_state(sim);

  if (online_) {
    std::optional<Packet> report;
    if (sim.result && !finished_sent_) {
      finished_sent_ = true;
      report = Packet{Packet::OnlineFinished{online_->session}};
    } else if (sim.tick % DIGEST_EVERY_TICKS == 0) {
      report = Packet{Packet::OnlineDigest{online_->session, sim.tick, sim::checked_digest(sim)}};
    }
    // A link that has ended (the opponent left, the session failed) takes no
    // reports; its own event tells the App why, and the frames it delivered
    // before that still play.
    if (report && online_->packets.try_send(std::move(*report)) == base::SendStatus::Full)
      return std::string(TICK_QUEUE_FULL_TEXT);
  }

  if (frame.digest && *frame.digest != sim::checked_digest(sim)) return divergence_text(sim.tick);
  return std::nullopt;
}

std::uint64_t clock_tick(std::uint64_t start_tick, double elapsed, double rate) {
  return base::saturating_add(start_tick, base::saturating_cast<std::uint64_t>(elapsed * rate / sim::TICK_SECONDS));
}

// --- rate ---

double campaign_test_rate(std::optional<std::string_view> text) {
  if (!text) return 1.0;
  std::optional<double> value = read_decimal(*text);
  if (!value || std::isnan(*value)) return 1.0;
  return std::fmin(std::fmax(*value, 1.0), MAX_CAMPAIGN_TEST_RATE);
}

// --- SimThread ---

SimThread SimThread::start(sim::Sim sim, bool networked, bool follower, std::optional<OnlineReport> online,
                           SimThreadOptions options) {
  double rate = options.rate ? *options.rate : rate_for(sim, networked, follower);
  auto [ticks_tx, ticks_rx] = base::bounded_channel<TickFrame>(TICK_CHANNEL_CAPACITY);
  auto [frames_tx, frames_rx] = base::bounded_channel<FrameBatch>(FRAMES_CHANNEL_CAPACITY);
  auto [commands_tx, commands_rx] = base::unbounded_channel<CommandBatch>();
  std::shared_ptr<TimeSource> time = options.time ? options.time : steady_time();

  SimThread handle;
  handle.error_ = std::make_shared<ErrorSlot>();
  handle.snapshot_ = std::make_shared<SnapshotSlot>(sim.view());
  handle.stop_ = std::make_shared<std::atomic<bool>>(false);
  handle.clock_ = std::make_shared<SimClock>(time);
  handle.rate_ = rate;
  handle.start_tick_ = sim.tick;
  handle.commands_ = std::move(commands_tx);
  handle.ticks_ = std::move(ticks_rx);
  if (follower) handle.frames_ = std::move(frames_tx);
  else frames_tx.reset();

  auto run = std::make_unique<SimThreadRun>();
  run->sim = std::move(sim);
  run->frames = std::move(frames_rx);
  run->commands = std::move(commands_rx);
  run->ticks = std::move(ticks_tx);
  run->stop = handle.stop_;
  run->clock = handle.clock_;
  run->snapshot = handle.snapshot_;
  run->error = handle.error_;
  run->rate = rate;
  run->follower = follower;
  run->networked = networked && !follower;
  run->keep_backlog = options.keep_backlog;
  run->time = std::move(time);
  if (follower) run->replay.emplace(std::move(online), options.after_step);
  run->after_step = std::move(options.after_step);
  run->start_tick = run->sim.tick;
  std::promise<void> finished;
  handle.finished_ = finished.get_future();
  try {
    handle.thread_ = std::thread([run = std::move(run), finished = std::move(finished)]() mutable {
      pthread_setname_np(pthread_self(), "pelmark-sim");
      base::run_or_die([&] { run->run(); });
      // Dropping the match and the channel ends here tells the other side.
      run.reset();
      finished.set_value();
    });
  } catch (const std::system_error& e) {
    base::fatal(std::string("не удалось запустить поток симуляции: ") + e.what());
  }
  return handle;
}

SimThread::~SimThread() { stop_and_wait(); }

void SimThread::stop_and_wait() {
  if (!thread_.joinable()) return;
  stop();
  // A follower waiting for frames wakes at once.
  frames_.reset();
  if (finished_.valid() && finished_.wait_for(STOP_WAIT) == std::future_status::ready) {
    thread_.join();
  } else {
    base::logger("pelmark::sim_thread")->error("Поток симуляции не остановился за {} мс", STOP_WAIT.count());
    thread_.detach();
  }
}

SimThread& SimThread::operator=(SimThread&& other) noexcept {
  if (this != &other) {
    stop_and_wait();
    commands_ = std::move(other.commands_);
    ticks_ = std::move(other.ticks_);
    frames_ = std::move(other.frames_);
    snapshot_ = std::move(other.snapshot_);
    stop_ = std::move(other.stop_);
    clock_ = std::move(other.clock_);
    thread_ = std::move(other.thread_);
    error_ = std::move(other.error_);
    finished_ = std::move(other.finished_);
    rate_ = other.rate_;
    start_tick_ = other.start_tick_;
  }
  return *this;
}

std::optional<std::uint64_t> SimThread::due_tick() const {
  if (frames_ || !clock_ || stop_->load()) return std::nullopt;
  std::optional<double> running = clock_->running_seconds();
  if (!running) return std::nullopt;
  return clock_tick(start_tick_, *running, rate_);
}

void SimThread::schedule_commands(CommandBatch batch) {
  if (batch.empty()) return;
  commands_.try_send(std::move(batch));
}

std::optional<std::string> SimThread::push_frames(FrameBatch batch) {
  FrameOffer offered = offer_frames(batch);
  if (auto* error = std::get_if<std::string>(&offered)) return std::move(*error);
  if (std::get<FrameOffered>(offered) == FrameOffered::Full) return std::string(FRAMES_QUEUE_FULL_TEXT);
  return std::nullopt;
}

FrameOffer SimThread::offer_frames(FrameBatch& batch) {
  if (batch.empty() || batch.size() > MAX_FRAMES_PER_BATCH) return std::string(BAD_TICK_BATCH_TEXT);
  if (!frames_) return std::string(NOT_A_FOLLOWER_TEXT);
  // A thread that stopped on a failure refuses every later batch with its
  // own reason: a batch that comes in the frame it stopped must not end the
  // match with a full queue instead of why.
  if (std::optional<std::string> reason = error_->get()) return std::move(*reason);
  // The main thread is the channel's only sender: room seen here is room
  // the send finds.
  if (frames_->room() == 0 && frames_->receiver_alive()) return FrameOffered::Full;
  if (frames_->try_send(std::move(batch)) != base::SendStatus::Ok) return std::string(FRAMES_QUEUE_FULL_TEXT);
  return FrameOffered::Taken;
}

}  // namespace pel::link
