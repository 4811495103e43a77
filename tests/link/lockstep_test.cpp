// Two simulation threads playing one match: the host's fixes the ticks, the
// guest's replays them and checks the digests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "link/manual_time.hpp"
#include "link/sim_orders.hpp"
#include "link/sim_thread.hpp"
#include "sim/sim.hpp"
#include "sim/state_digest.hpp"

namespace base = pel::base;
namespace data = pel::data;
namespace sim = pel::sim;
using namespace pel::link;
using namespace std::chrono_literals;
using data::OrderSource;
using data::TowerKind;
using data::UnitKind;
using pel::testing::eventually;
using pel::testing::ManualTime;

namespace {

using SideOrder = std::pair<std::uint8_t, sim::Order>;

// Both machines start the same match; nobody plays it from inside the tick.
sim::Sim match(std::uint64_t seed = 31) {
  sim::Sim s = sim::Sim::create(seed);
  s.ai_enabled = false;
  return s;
}

// A match that ends when play starts (side 1's gate has no lives), on the
// tick `end`.
sim::Sim match_ending_at(std::uint64_t end) {
  for (int n = 0; n < 400; ++n) {
    sim::Sim s = match();
    s.lives[1] = 0;
    s.countdown = static_cast<double>(n) * sim::TICK_SECONDS;
    sim::Sim probe = s;
    while (!probe.result && probe.tick < 1000) probe.step();
    if (probe.tick == end) return s;
  }
  ADD_FAILURE() << "no countdown ends the match on tick " << end;
  return match();
}

using pel::testing::send_order;

// The frames a host would send for ticks 1..last of `match()`, with the
// orders of `orders` (by the tick they apply at, that is the frame's tick).
std::vector<TickFrame> reference_frames(std::uint64_t last, const std::map<std::uint64_t, std::vector<SideOrder>>& orders = {},
                                        sim::Sim start = match()) {
  std::vector<TickFrame> frames;
  sim::Sim& s = start;
  while (s.tick < last) {
    TickFrame f;
    f.tick = s.tick + 1;
    if (auto it = orders.find(f.tick); it != orders.end()) f.orders = it->second;
    std::vector<sim::SimCommand> commands;
    for (const auto& [side, order] : f.orders) commands.push_back(order.into_command(side));
    s.apply_commands(commands);
    s.step();
    if (s.tick % 60 == 0) f.digest = sim::checked_digest(s);
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<FrameBatch> in_batches(const std::vector<TickFrame>& frames, std::size_t size = MAX_FRAMES_PER_BATCH) {
  std::vector<FrameBatch> out;
  for (std::size_t i = 0; i < frames.size(); i += size)
    out.emplace_back(frames.begin() + static_cast<std::ptrdiff_t>(i),
                     frames.begin() + static_cast<std::ptrdiff_t>(std::min(frames.size(), i + size)));
  return out;
}

// Stops the thread and waits until it has let go of its channel ends.
void stop_and_wait(SimThread& thread) {
  thread.stop();
  ASSERT_TRUE(eventually([&] { return thread.tick_receiver().try_recv().status == base::RecvStatus::Disconnected; }))
      << "the thread did not stop";
}

// The thread ended on its own (after a failure).
bool ended(SimThread& thread) {
  return eventually([&] { return thread.tick_receiver().try_recv().status == base::RecvStatus::Disconnected; });
}

std::vector<TickFrame> drain(SimThread& thread, std::size_t at_most = TICK_CHANNEL_CAPACITY) {
  std::vector<TickFrame> out;
  while (out.size() < at_most) {
    auto r = thread.tick_receiver().try_recv();
    if (r.status != base::RecvStatus::Ok) break;
    out.push_back(std::move(*r.value));
  }
  return out;
}

// What one thread did: the digest of every 60th tick, and the match as it
// stood at the tick of interest.
struct Record {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> digests;
  std::optional<sim::Sim> at_end;
  std::uint64_t end_tick = 0;

  std::function<void(const sim::Sim&)> hook() {
    return [this](const sim::Sim& s) {
      std::lock_guard lock(mutex);
      if (s.tick % 60 == 0) digests.emplace_back(s.tick, sim::checked_digest(s));
      if (s.tick == end_tick) at_end = s;
    };
  }
};

// The host's side, driven by a clock the test moves.
struct Host {
  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  std::optional<SimThread> thread;

  explicit Host(sim::Sim s = match(), std::function<void(const sim::Sim&)> after_step = {}) {
    SimThreadOptions options;
    options.time = time;
    options.after_step = std::move(after_step);
    thread.emplace(SimThread::start(std::move(s), true, false, std::nullopt, std::move(options)));
  }
  ~Host() {
    if (thread) stop_and_wait(*thread);
  }
  // Up to `tick`, eight ticks (one pass) at a time, or until the thread fails.
  void run_to(std::uint64_t tick) {
    while (thread->current_tick() < tick && !thread->take_error()) {
      std::uint64_t now = thread->current_tick();
      time->advance_ticks(std::min<std::uint64_t>(CATCH_UP_TICKS, tick - now));
      std::uint64_t after = time->passes() + 2;
      ASSERT_TRUE(eventually([&] { return time->passes() >= after || thread->take_error(); }))
          << "the thread stopped passing";
    }
  }
};

struct Guest {
  std::optional<SimThread> thread;

  explicit Guest(sim::Sim s = match(), std::function<void(const sim::Sim&)> after_step = {},
                 std::optional<OnlineReport> online = std::nullopt) {
    SimThreadOptions options;
    options.after_step = std::move(after_step);
    thread.emplace(SimThread::start(std::move(s), false, true, std::move(online), std::move(options)));
  }
  ~Guest() {
    if (thread) stop_and_wait(*thread);
  }
  void push_all(const std::vector<FrameBatch>& batches) {
    for (const FrameBatch& b : batches) ASSERT_EQ(thread->push_frames(b), std::nullopt);
  }
  bool reaches(std::uint64_t tick) {
    return eventually([&] { return thread->current_tick() >= tick || thread->take_error(); }) &&
           thread->current_tick() == tick;
  }
  std::optional<std::string> wait_error() {
    eventually([&] { return thread->take_error().has_value(); });
    return thread->take_error();
  }
};

ScheduledCommand scheduled(std::uint64_t tick, sim::SimCommand::Body body, OrderSource source) {
  return ScheduledCommand{std::move(body), tick, source};
}

}  // namespace

TEST(Lockstep, AHostAndAGuestPlaySixtySecondsInStep) {
  constexpr std::uint64_t END = 1800;  // 60 s of match time
  using C = sim::SimCommand;
  // The host's own orders (side 0) and the guest's, which reach the host as
  // network orders (side 1); a few fall outside what a frame may carry.
  std::vector<ScheduledCommand> script = {
      scheduled(95, C::Send{0, UnitKind::Car}, OrderSource::Pc),
      scheduled(95, C::Send{1, UnitKind::Squad}, OrderSource::Network),
      scheduled(100, C::Build{0, 3, TowerKind::Cannon}, OrderSource::Pc),
      scheduled(100, C::Build{1, 19, TowerKind::Glue}, OrderSource::Network),
      scheduled(130, C::Build{1, 32, TowerKind::Beam}, OrderSource::Network),  // no such slot: dropped
      scheduled(140, C::Send{2, UnitKind::Tank}, OrderSource::Network),        // no such side: dropped
      scheduled(150, C::Plan{0, {{UnitKind::Tank, 2}, {UnitKind::Plane, 0}}, {}}, OrderSource::Mobile),
      scheduled(200, C::Sling{1, {1.5, 12.0}}, OrderSource::Network),
      scheduled(260, C::Upgrade{0, 3}, OrderSource::Pc),
      scheduled(300, C::Rally{1, 19, {-2.0, 10.5}}, OrderSource::Network),
      scheduled(420, C::Assault{0}, OrderSource::Pc),
      scheduled(700, C::Sell{1, 19}, OrderSource::Network),
      scheduled(900, C::Specialize{0, 3, 2}, OrderSource::Pc),
  };
  for (std::uint64_t t = 180; t < END; t += 75) {
    script.push_back(scheduled(t, C::Send{0, t % 2 ? UnitKind::Tank : UnitKind::Car}, OrderSource::Pc));
    script.push_back(scheduled(t + 20, C::Send{1, t % 3 ? UnitKind::Helicopter : UnitKind::Sniper},
                               OrderSource::Network));
  }
  std::size_t droppable = 2;

  Record host_record, guest_record;
  host_record.end_tick = guest_record.end_tick = END;
  Host host(match(), host_record.hook());
  Guest guest(match(), guest_record.hook());
  host.thread->schedule_commands(script);
  // The guest's thread never applies commands of its own.
  guest.thread->schedule_commands({scheduled(10, C::Send{1, UnitKind::Car}, OrderSource::Pc)});

  // The frame loop's part: the host's frames, at most 32 a frame, to the
  // guest; a batch the guest's channel has no room for waits, and the host
  // with it, as the network session holds the link's events meanwhile.
  std::vector<TickFrame> sent;
  FrameBatch waiting;
  std::uint64_t guest_tick = 0;
  auto progress = std::chrono::steady_clock::now();
  while (guest.thread->current_tick() < END) {
    if (guest.thread->current_tick() != guest_tick) {
      guest_tick = guest.thread->current_tick();
      progress = std::chrono::steady_clock::now();
    }
    ASSERT_LT(std::chrono::steady_clock::now() - progress, 60s) << "the guest stopped at " << guest_tick;
    ASSERT_EQ(host.thread->take_error(), std::nullopt);
    ASSERT_EQ(guest.thread->take_error(), std::nullopt);
    if (waiting.empty()) {
      if (host.thread->current_tick() < END) {
        host.time->advance_ticks(std::min<std::uint64_t>(CATCH_UP_TICKS, END - host.thread->current_tick()));
        host.time->settle();
      }
      waiting = drain(*host.thread, MAX_FRAMES_PER_BATCH);
      if (waiting.empty()) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      sent.insert(sent.end(), waiting.begin(), waiting.end());
    }
    FrameOffer offered = guest.thread->offer_frames(waiting);
    ASSERT_EQ(offered.index(), 0u) << std::get<std::string>(offered);
    if (std::get<FrameOffered>(offered) == FrameOffered::Full) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    waiting.clear();
  }
  EXPECT_EQ(guest.thread->take_error(), std::nullopt);

  // One frame a tick, a digest on every 60th.
  ASSERT_EQ(sent.size(), END);
  std::size_t orders = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].tick, i + 1);
    EXPECT_EQ(sent[i].digest.has_value(), sent[i].tick % 60 == 0) << sent[i].tick;
    orders += sent[i].orders.size();
  }
  EXPECT_EQ(orders, script.size() - droppable);

  // Equal digests at every check, and the same match at the end.
  std::lock_guard lock_host(host_record.mutex);
  std::lock_guard lock_guest(guest_record.mutex);
  ASSERT_EQ(host_record.digests.size(), END / 60);
  EXPECT_EQ(host_record.digests, guest_record.digests);
  ASSERT_TRUE(host_record.at_end && guest_record.at_end);
  sim::Sim a = *host_record.at_end;
  sim::Sim b = *guest_record.at_end;
  EXPECT_EQ(a.order_book.commands_applied, b.order_book.commands_applied);
  EXPECT_GT(a.units.size() + a.deployments.size(), 0u) << "the orders made no match worth comparing";
  // Receipts name who gave an order here (keyboard, network), events follow
  // the publishing; neither is part of the shared state.
  for (sim::Sim* s : {&a, &b}) {
    s->events.clear();
    for (sim::OrderLogEntry& e : s->order_book.command_receipts) e.source = OrderSource::Network;
  }
  EXPECT_TRUE(a == b);

  auto host_view = host.thread->take_snapshot(std::nullopt);
  auto guest_view = guest.thread->take_snapshot(std::nullopt);
  ASSERT_TRUE(host_view && guest_view);
  EXPECT_EQ(host_view->tick, END);
  EXPECT_EQ(guest_view->tick, END);
  EXPECT_EQ(guest_view->coins, host_view->coins);
  EXPECT_EQ(guest_view->lives, host_view->lives);
  EXPECT_EQ(guest_view->units, host_view->units);
  EXPECT_EQ(guest_view->towers, host_view->towers);
  EXPECT_EQ(guest_view->projectiles, host_view->projectiles);
  EXPECT_EQ(guest_view->sectors, host_view->sectors);
  EXPECT_EQ(guest_view->wave_queues, host_view->wave_queues);
}

TEST(Lockstep, AGuestStopsAtTheFirstBadFrameWithItsText) {
  const std::vector<TickFrame> good = reference_frames(130);
  auto frame = [&](std::uint64_t tick) { return good[tick - 1]; };
  auto with_orders = [&](std::uint64_t tick, std::vector<SideOrder> orders) {
    TickFrame f = frame(tick);
    f.orders = std::move(orders);
    return f;
  };
  auto first = [&](std::uint64_t n) { return std::vector<TickFrame>(good.begin(), good.begin() + n); };
  auto plus = [](std::vector<TickFrame> a, std::vector<TickFrame> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<SideOrder> thirty_two(32, SideOrder{0, send_order(UnitKind::Car)});
  std::vector<SideOrder> thirty_three = thirty_two;
  thirty_three.emplace_back(1, sim::Order{sim::Order::Assault{}});

  // A frame at tick 100 that the host never sent: the guest's match goes its
  // own way, which the digest of tick 120 shows.
  std::vector<TickFrame> diverging = good;
  diverging[99].orders.emplace_back(0, send_order(UnitKind::Tank));
  // A digest off the cadence that is not the guest's own.
  std::vector<TickFrame> stray_digest = first(7);
  stray_digest[6].digest = 12345;

  struct Case {
    const char* name;
    std::vector<TickFrame> frames;
    std::optional<std::string> error;
    std::uint64_t tick;  // where the guest's view stops
  };
  const std::string sequence(TICK_SEQUENCE_TEXT);
  const Case cases[] = {
      {"ticks 1, 2, 4", {frame(1), frame(2), frame(4)}, sequence, 2},
      {"a tick that goes back", plus(first(3), {frame(2)}), sequence, 3},
      {"a repeated tick", plus(first(3), {frame(3)}), sequence, 3},
      {"the first frame is not tick 1", {frame(2)}, sequence, 0},
      {"32 orders", plus(first(2), {with_orders(3, thirty_two), frame(4)}), std::nullopt, 4},
      {"33 orders", plus(first(2), {with_orders(3, thirty_three)}), sequence, 2},
      {"an order for side 2", plus(first(2), {with_orders(3, {{2, send_order(UnitKind::Car)}})}), sequence, 2},
      {"a build on slot 32", plus(first(2), {with_orders(3, {{0, sim::Order{sim::Order::Build{32, TowerKind::Bank}}}})}),
       sequence, 2},
      {"a Guard sent", plus(first(2), {with_orders(3, {{1, send_order(UnitKind::Guard)}})}), sequence, 2},
      {"a digest at tick 7", stray_digest, divergence_text(7), 7},
      {"a divergence at tick 120", diverging, "Состояние игроков разошлось на тике 120", 120},
      {"130 good frames", good, std::nullopt, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guest guest;
    // The guest ignores the pause: its ticks come from the frames.
    guest.thread->set_paused(true);
    guest.push_all(in_batches(c.frames, 5));
    if (c.error) {
      EXPECT_EQ(guest.wait_error(), c.error);
      EXPECT_TRUE(ended(*guest.thread)) << "a failure stops the thread";
      // Published up to the last good tick, the failed batch's earlier frames included.
      EXPECT_EQ(guest.thread->current_tick(), c.tick);
    } else {
      EXPECT_TRUE(guest.reaches(c.tick));
      EXPECT_EQ(guest.thread->take_error(), std::nullopt);
    }
  }
}

TEST(Lockstep, FramesAreHandedOnlyInBatchesOfOneTo32WhileThereIsRoom) {
  const std::vector<TickFrame> good = reference_frames(3);
  // The guest holds its first step until the test lets it go, so that its
  // queue fills.
  std::mutex mutex;
  std::condition_variable cv;
  bool held = false, released = false;
  auto hold_first = [&](const sim::Sim& s) {
    if (s.tick != 1) return;
    std::unique_lock lock(mutex);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  };
  Guest guest(match(), hold_first);
  SimThread& t = *guest.thread;

  EXPECT_EQ(t.push_frames({}), BAD_TICK_BATCH_TEXT);
  EXPECT_EQ(t.push_frames(FrameBatch(33, good[0])), BAD_TICK_BATCH_TEXT);
  EXPECT_EQ(t.take_error(), std::nullopt) << "a refused batch leaves the match running";

  ASSERT_EQ(t.push_frames({good[0]}), std::nullopt);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return held; }));
  }
  ASSERT_EQ(t.push_frames({good[1]}), std::nullopt);
  for (std::size_t i = 1; i < FRAMES_CHANNEL_CAPACITY; ++i) ASSERT_EQ(t.push_frames({good[2]}), std::nullopt) << i;
  EXPECT_EQ(t.push_frames({good[2]}), FRAMES_QUEUE_FULL_TEXT);
  // Offered instead, a batch that finds no room stays with the caller.
  FrameBatch kept{good[2]};
  FrameOffer offered = t.offer_frames(kept);
  ASSERT_EQ(offered.index(), 0u);
  EXPECT_EQ(std::get<FrameOffered>(offered), FrameOffered::Full);
  EXPECT_EQ(kept.size(), 1u);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  // Ticks 2 and 3 follow; the next copy of tick 3 breaks the sequence.
  EXPECT_EQ(guest.wait_error(), TICK_SEQUENCE_TEXT);
  EXPECT_EQ(t.current_tick(), 3u);
  // A thread that has ended takes nothing more, and says why it stopped.
  ASSERT_TRUE(ended(t));
  EXPECT_EQ(t.push_frames({good[0]}), TICK_SEQUENCE_TEXT);
  FrameBatch late{good[0]};
  offered = t.offer_frames(late);
  ASSERT_EQ(offered.index(), 1u);
  EXPECT_EQ(std::get<std::string>(offered), TICK_SEQUENCE_TEXT);
}

TEST(Lockstep, TheHostSendsAFrameATickWithTheOrdersItApplied) {
  using C = sim::SimCommand;
  std::mutex mutex;
  std::deque<sim::OrderLogEntry> receipts;
  Host host(match(), [&](const sim::Sim& s) {
    std::lock_guard lock(mutex);
    receipts = s.order_book.command_receipts;
  });
  // 40 valid orders for tick 100 around two the frame may not carry; one
  // order for tick 30, late when it arrives.
  std::vector<ScheduledCommand> batch;
  for (int i = 0; i < 20; ++i) batch.push_back(scheduled(100, C::Send{std::uint8_t(i % 2), UnitKind::Car}, OrderSource::Pc));
  batch.push_back(scheduled(100, C::Sling{0, {7.31, 0.0}}, OrderSource::Pc));
  batch.push_back(scheduled(100, C::Assault{3}, OrderSource::Network));
  for (int i = 0; i < 20; ++i)
    batch.push_back(scheduled(100, C::Upgrade{std::uint8_t(i % 2), std::uint8_t(i)}, OrderSource::Network));
  host.run_to(40);
  host.thread->schedule_commands(batch);
  host.thread->schedule_commands({scheduled(30, C::Assault{1}, OrderSource::Network)});
  host.run_to(101);

  std::vector<TickFrame> frames = drain(*host.thread);
  ASSERT_EQ(frames.size(), 101u);
  std::vector<SideOrder> want;
  for (int i = 0; i < 20; ++i) want.emplace_back(i % 2, send_order(UnitKind::Car));
  for (int i = 0; i < 12; ++i) want.emplace_back(i % 2, sim::Order{sim::Order::Upgrade{std::uint8_t(i)}});
  // A command for tick T applies before the step to T + 1: its frame's tick.
  EXPECT_EQ(frames[100].tick, 101u);
  EXPECT_EQ(frames[100].orders, want);
  ASSERT_GE(frames.size(), 41u);
  EXPECT_EQ(frames[40].orders, (std::vector<SideOrder>{{1, sim::Order{sim::Order::Assault{}}}})) << "the late order";
  for (const TickFrame& f : frames)
    if (f.tick != 41 && f.tick != 101) {
      EXPECT_TRUE(f.orders.empty()) << f.tick;
    }
  {
    std::lock_guard lock(mutex);
    std::size_t at_100 = 0;
    for (const sim::OrderLogEntry& e : receipts) at_100 += e.tick == 100;
    EXPECT_EQ(at_100, 32u) << "the host applies exactly what it sent";
  }

  // The digest of tick 60, as a match stepped directly has it; none on 59.
  sim::Sim direct = match();
  while (direct.tick < 60) direct.step();
  EXPECT_EQ(frames[58].digest, std::nullopt);
  EXPECT_EQ(frames[59].digest, sim::checked_digest(direct));
  EXPECT_EQ(host.thread->take_error(), std::nullopt);
}

TEST(Lockstep, AHostWhoseFramesAreNotTakenStopsWithTheQueueText) {
  Host host;
  host.run_to(TICK_CHANNEL_CAPACITY + 20);
  EXPECT_EQ(host.thread->take_error(), TICK_QUEUE_FULL_TEXT);
  ASSERT_TRUE(ended(*host.thread));
  EXPECT_EQ(host.thread->current_tick(), TICK_CHANNEL_CAPACITY + 1);
}

TEST(Lockstep, TheHostPausesOnTheResultUntilResumed) {
  Host host(match_ending_at(95));
  host.run_to(95);
  ASSERT_TRUE(eventually([&] { return host.thread->current_tick() == 95; }));
  host.time->advance(5s);
  host.time->settle();
  EXPECT_EQ(host.thread->current_tick(), 95u);
  std::vector<TickFrame> frames = drain(*host.thread);
  ASSERT_EQ(frames.size(), 95u);
  EXPECT_EQ(frames.back().tick, 95u);
  auto view = host.thread->take_snapshot(std::nullopt);
  ASSERT_TRUE(view && view->result);

  // Resumed, it steps one more tick and pauses again on the result.
  host.thread->set_paused(false);
  host.time->advance_ticks(2);
  host.time->settle();
  EXPECT_EQ(host.thread->current_tick(), 96u);
  EXPECT_EQ(drain(*host.thread).size(), 1u);
}

TEST(Lockstep, AnOnlineGuestReportsItsDigestsAndTheEndOnce) {
  constexpr std::uint64_t SESSION = 77;
  sim::Sim start = match_ending_at(120);
  std::vector<TickFrame> frames = reference_frames(200, {}, start);
  for (TickFrame& f : frames) f.digest.reset();  // the server's frames carry none

  auto [tx, rx] = base::bounded_channel<Packet>(128);
  FrameReplay replay(OnlineReport{tx, SESSION});
  sim::Sim s = start;
  for (const FrameBatch& b : in_batches(frames)) ASSERT_EQ(replay.replay(s, b), std::nullopt);
  EXPECT_EQ(s.tick, 120u) << "frames after the end change nothing";
  EXPECT_TRUE(replay.finished_sent());

  sim::Sim at_60 = start;
  while (at_60.tick < 60) at_60.step();
  std::vector<Packet> reports;
  while (auto r = rx.try_recv().value) reports.push_back(std::move(*r));
  // On tick 120 the end goes instead of a digest.
  EXPECT_EQ(reports, (std::vector<Packet>{Packet{Packet::OnlineDigest{SESSION, 60, sim::checked_digest(at_60)}},
                                          Packet{Packet::OnlineFinished{SESSION}}}));

  // A report the link's queue cannot take ends the match.
  auto [full_tx, full_rx] = base::bounded_channel<Packet>(1);
  ASSERT_EQ(full_tx.try_send(Packet{Packet::Ping{1}}), base::SendStatus::Ok);
  FrameReplay refused(OnlineReport{full_tx, SESSION});
  sim::Sim t = start;
  std::vector<TickFrame> to_60(frames.begin(), frames.begin() + 60);
  EXPECT_EQ(refused.replay(t, to_60), TICK_QUEUE_FULL_TEXT);
  EXPECT_EQ(t.tick, 60u);
}

// The opponent leaves as the guest's frames reach a digest tick, the tick
// before or the one after: the link ends and its packet queue with it. The
// thread plays on what it was given and reports into the void; the link's
// own text (the goodbye), not a queue text, is what the player reads.
TEST(Lockstep, AnOnlineGuestWhoseLinkEndedPlaysOnWithoutAText) {
  std::vector<TickFrame> frames = reference_frames(DIGEST_EVERY_TICKS + 2);
  for (TickFrame& f : frames) f.digest.reset();  // the server's frames carry none
  for (std::uint64_t last : {DIGEST_EVERY_TICKS - 1, DIGEST_EVERY_TICKS, DIGEST_EVERY_TICKS + 1}) {
    SCOPED_TRACE(last);
    auto link_queue = base::bounded_channel<Packet>(128);
    Guest guest(match(), {}, OnlineReport{link_queue.first, 5});
    link_queue.first.reset();
    guest.push_all({FrameBatch(frames.begin(), frames.begin() + 30)});
    ASSERT_TRUE(guest.reaches(30));
    // The goodbye: what came before it is delivered, then the link is gone.
    link_queue.second = {};
    guest.push_all({FrameBatch(frames.begin() + 30, frames.begin() + static_cast<std::ptrdiff_t>(last))});
    ASSERT_TRUE(guest.reaches(last)) << guest.thread->take_error().value_or("");
    EXPECT_EQ(guest.thread->take_error(), std::nullopt);
  }
}

TEST(Lockstep, AnOnlineGuestThreadReportsThroughTheLinkQueue) {
  auto [tx, rx] = base::bounded_channel<Packet>(128);
  Guest guest(match(), {}, OnlineReport{tx, 5});
  tx.reset();
  guest.push_all(in_batches(reference_frames(60)));
  ASSERT_TRUE(guest.reaches(60));
  auto report = rx.recv_timeout(10s);
  ASSERT_EQ(report.status, base::RecvStatus::Ok);
  auto* digest = std::get_if<Packet::OnlineDigest>(&report.value->body);
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(digest->session, 5u);
  EXPECT_EQ(digest->tick, 60u);
}

TEST(Lockstep, CollectFrameOrdersKeepsValidOrdersOfBothSidesUpTo32) {
  using C = sim::SimCommand;
  auto cmd = [](C::Body body) { return sim::SimCommand{std::move(body), OrderSource::Pc}; };
  FrameOrders frame(30, SideOrder{0, send_order(UnitKind::Car)});
  std::vector<sim::SimCommand> due = {
      cmd(C::Specialize{1, 20, 4}),   // no such path
      cmd(C::Rally{0, 2, {7.3, -19.0}}),  // on the edge: valid
      cmd(C::Send{5, UnitKind::Car}),
      cmd(C::Plan{1, {}, {3}}),
      cmd(C::Sell{0, 1}),  // the frame is full by now
  };
  std::vector<sim::SimCommand> kept = collect_frame_orders(due, frame);
  EXPECT_EQ(kept, (std::vector<sim::SimCommand>{due[1], due[3]}));
  ASSERT_EQ(frame.size(), MAX_ORDERS_PER_FRAME);
  EXPECT_EQ(frame[30], (SideOrder{0, sim::Order{sim::Order::Rally{2, {7.3, -19.0}}}}));
  EXPECT_EQ(frame[31], (SideOrder{1, sim::Order{sim::Order::Plan{{}, {3}}}}));
}
