#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "link/sim_thread.hpp"
#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim/state_digest.hpp"
#include "link/manual_time.hpp"
#include "log_capture.hpp"

namespace base = pel::base;
namespace data = pel::data;
namespace sim = pel::sim;
using namespace pel::link;
using namespace std::chrono_literals;
using pel::testing::ManualTime;

namespace {

// What the thread did at each step, copied out on the thread.
struct StepLog {
  struct Step {
    std::uint64_t tick;
    std::uint64_t pass;
  };
  std::mutex mutex;
  std::vector<Step> steps;
  std::deque<sim::OrderLogEntry> receipts;
  std::string thread_name;

  std::function<void(const sim::Sim&)> hook(std::shared_ptr<ManualTime> time) {
    return [this, time](const sim::Sim& s) {
      std::lock_guard lock(mutex);
      steps.push_back({s.tick, time->passes()});
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      thread_name = name;
      receipts = s.order_book.command_receipts;
    };
  }
  std::deque<sim::OrderLogEntry> receipts_copy() {
    std::lock_guard lock(mutex);
    return receipts;
  }
  std::vector<Step> steps_copy() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

struct Fixture {
  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  StepLog log;
  std::optional<SimThread> thread;

  explicit Fixture(sim::Sim match = sim::Sim::create(7), std::optional<double> rate = std::nullopt,
                   bool keep_backlog = false) {
    SimThreadOptions options;
    options.time = time;
    options.rate = rate;
    options.keep_backlog = keep_backlog;
    options.after_step = log.hook(time);
    thread.emplace(SimThread::start(std::move(match), false, false, std::nullopt, std::move(options)));
  }
  ~Fixture() { stop_and_wait(); }

  // Stops the thread and waits until it has dropped its channel ends.
  void stop_and_wait() {
    if (!thread) return;
    thread->stop();
    auto until = std::chrono::steady_clock::now() + 30s;
    while (thread->tick_receiver().try_recv().status != base::RecvStatus::Disconnected) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the thread did not stop";
      std::this_thread::sleep_for(100us);
    }
  }

  std::uint64_t run_to(std::uint64_t tick) {
    time->advance_ticks(tick - thread->current_tick());
    time->settle();
    return thread->current_tick();
  }
};

// The digest line of a checkpoint tick, as the lockstep compares them.
std::string digest_line(const sim::Sim& s) {
  sim::StateHasher h;
  sim::DigestResult r = s.digest(h);
  if (!r.ok()) return "tick=" + std::to_string(s.tick) + " error=" + *r.error;
  return "tick=" + std::to_string(s.tick) + " digest=" + std::to_string(h.state);
}

ScheduledCommand send(std::uint64_t tick, std::uint8_t side, data::UnitKind kind, data::OrderSource source) {
  return ScheduledCommand{sim::SimCommand::Send{side, kind}, tick, source};
}

}  // namespace

TEST(SimThread, StartsAtTheMatchTickAndWaitsForTime) {
  sim::Sim match = sim::Sim::create(3);
  for (int i = 0; i < 3; ++i) match.step();
  Fixture f(std::move(match));
  EXPECT_EQ(f.thread->current_tick(), 3u);
  f.time->settle();
  EXPECT_EQ(f.thread->current_tick(), 3u);
  EXPECT_EQ(f.run_to(10), 10u);
  EXPECT_EQ(f.thread->take_error(), std::nullopt);
  std::lock_guard lock(f.log.mutex);
  EXPECT_EQ(f.log.thread_name, "pelmark-sim");
}

TEST(SimThread, CommandsApplyAtTheirTickInArrivalOrderAndLateOnesAtTheNextStep) {
  using data::OrderSource;
  using data::UnitKind;
  Fixture f;
  ASSERT_EQ(f.run_to(10), 10u);

  // Ticks 2 and 3 have passed; 12 has not.
  f.thread->schedule_commands({send(3, 0, UnitKind::Tank, OrderSource::Pc), send(12, 1, UnitKind::Plane, OrderSource::Network)});
  f.thread->schedule_commands({});
  f.thread->schedule_commands({send(3, 0, UnitKind::Squad, OrderSource::Mobile), send(2, 1, UnitKind::Car, OrderSource::System)});
  f.time->settle();
  EXPECT_TRUE(f.log.receipts_copy().empty()) << "nothing applies before a step";

  ASSERT_EQ(f.run_to(13), 13u);
  auto receipts = f.log.receipts_copy();
  ASSERT_EQ(receipts.size(), 4u);
  struct Want {
    std::uint64_t tick;
    std::uint8_t side;
    UnitKind kind;
    OrderSource source;
  };
  const Want want[] = {
      {10, 1, UnitKind::Car, OrderSource::System},   // tick 2 before tick 3
      {10, 0, UnitKind::Tank, OrderSource::Pc},      // tick 3 in the order sent
      {10, 0, UnitKind::Squad, OrderSource::Mobile},
      {12, 1, UnitKind::Plane, OrderSource::Network},  // just before the step 12 -> 13
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(receipts[i].tick, want[i].tick);
    EXPECT_EQ(receipts[i].side, want[i].side);
    EXPECT_EQ(receipts[i].source, want[i].source);
    EXPECT_EQ(receipts[i].order, (sim::Order{sim::Order::Send{want[i].kind}}));
  }
}

TEST(SimThread, PauseStopsTheTicksAndResumeDoesNotJump) {
  Fixture f;
  ASSERT_EQ(f.run_to(5), 5u);
  f.thread->set_paused(true);
  f.thread->set_paused(true);  // a second pause changes nothing
  f.time->advance(10s);
  f.time->settle();
  EXPECT_EQ(f.thread->current_tick(), 5u);
  f.thread->set_paused(false);
  f.time->settle();
  EXPECT_EQ(f.thread->current_tick(), 5u);
  f.time->advance_ticks(1);
  f.time->settle();
  EXPECT_EQ(f.thread->current_tick(), 6u);
}

TEST(SimThread, AfterAStallCatchesUpEightTicksAPassThenRunsInRealTime) {
  struct Case {
    double rate;
    bool keep_backlog;
    std::uint64_t catch_up;  // ticks stepped after the stall
  };
  // 16: 8 in the first pass, then the 8 of backlog kept by the rule. A
  // thread that keeps its backlog (a scripted run's) steps the whole second.
  for (Case c : {Case{1.0, false, 16}, Case{3.0, false, 16}, Case{1.0, true, 30}, Case{3.0, true, 90}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << (c.keep_backlog ? " keeping" : " dropping"));
    Fixture f(sim::Sim::create(11), c.rate, c.keep_backlog);
    f.time->advance_ticks(30);
    const std::uint64_t passes = c.catch_up / 8 + 2;
    f.time->settle(passes);
    auto steps = f.log.steps_copy();
    ASSERT_EQ(steps.size(), c.catch_up);
    EXPECT_EQ(f.thread->current_tick(), c.catch_up);
    // Passes of eight.
    std::uint64_t first_pass = steps.front().pass;
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].pass, first_pass + i / 8) << i;
    f.time->settle(4);
    EXPECT_EQ(f.thread->current_tick(), c.catch_up) << "nothing more is due until the clock moves";

    // Back in real time: one tick's time at this rate gives `rate` ticks.
    f.time->advance_ticks(1);
    f.time->settle();
    EXPECT_EQ(f.thread->current_tick(), c.catch_up + static_cast<std::uint64_t>(c.rate));
  }
}

// The tick the clock has come to, which a scripted run's frame compares
// with the match it took: from the match's own start tick, at the rate, and
// none while paused, for a follower or once the thread is told to stop.
TEST(SimThread, DueTickIsWhereTheClockHasComeTo) {
  sim::Sim match = sim::Sim::create(5);
  for (int i = 0; i < 4; ++i) match.step();
  Fixture f(std::move(match), 3.0);
  EXPECT_EQ(f.thread->due_tick(), 4u);
  f.time->advance_ticks(5);
  EXPECT_EQ(f.thread->due_tick(), 19u) << "five ticks' time at three times the speed";
  f.time->settle(4);
  EXPECT_EQ(f.thread->current_tick(), 19u);

  f.thread->set_paused(true);
  f.time->advance_ticks(5);
  EXPECT_EQ(f.thread->due_tick(), std::nullopt);
  f.thread->set_paused(false);
  EXPECT_EQ(f.thread->due_tick(), 19u) << "paused time does not count";

  f.thread->stop();
  EXPECT_EQ(f.thread->due_tick(), std::nullopt);

  SimThread follower = SimThread::start(sim::Sim::create(5), false, true, std::nullopt);
  EXPECT_TRUE(follower.follower());
  EXPECT_FALSE(f.thread->follower());
  EXPECT_EQ(follower.due_tick(), std::nullopt);
}

TEST(SimThread, StopEndsTheThreadWithinOnePass) {
  Fixture f;
  ASSERT_EQ(f.run_to(3), 3u);
  std::uint64_t before = f.time->passes();
  f.stop_and_wait();
  EXPECT_LE(f.time->passes(), before + 1);
  // Commands for a thread that has ended go nowhere, silently.
  f.thread->schedule_commands({send(4, 0, data::UnitKind::Car, data::OrderSource::Pc)});
  EXPECT_EQ(f.thread->current_tick(), 3u);
}

TEST(SimThread, FramesAreRefusedOutsideAFollower) {
  Fixture f;
  EXPECT_EQ(f.thread->push_frames({}), "Некорректный пакет тиков");
  EXPECT_EQ(f.thread->push_frames(FrameBatch(33)), "Некорректный пакет тиков");
  EXPECT_EQ(f.thread->push_frames(FrameBatch(1)), "Матч не является гостевым");
}

TEST(SnapshotSlot, TakesNewViewsAndEventsExactlyOnceWithoutWaiting) {
  auto event = [](std::uint8_t side) { return sim::SimEvent::make(sim::EventKind::TowerBuilt, side); };
  sim::SimView first;
  first.tick = 4;
  SnapshotSlot slot(first);
  EXPECT_EQ(slot.tick(), 4u);

  // The known tick and nothing new: nothing.
  EXPECT_FALSE(slot.take(4).has_value());
  // Nothing known yet: the view.
  auto v = slot.take(std::nullopt);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->tick, 4u);

  // Same tick, new events: the view with them, once.
  sim::SimView same;
  same.tick = 4;
  same.events = {event(0)};
  slot.publish(same);
  v = slot.take(4);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->events, std::vector{event(0)});
  EXPECT_FALSE(slot.take(4).has_value());

  // Two publishes before a take: the newest view with both ticks' events.
  sim::SimView a;
  a.tick = 5;
  a.events = {event(0), event(1)};
  sim::SimView b;
  b.tick = 7;
  b.events = {event(2)};
  slot.publish(a);
  slot.publish(b);
  {
    // Mid-publish the take gives up at once; the events wait.
    auto held = slot.hold();
    EXPECT_FALSE(slot.take(4).has_value());
  }
  v = slot.take(4);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->tick, 7u);
  EXPECT_EQ(v->events, (std::vector{event(0), event(1), event(2)}));
  EXPECT_FALSE(slot.take(7).has_value());
  // A caller that does not know the tick still gets the view, without events.
  v = slot.take(std::nullopt);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->events.empty());

  // A take told to wait (a match's first frame) waits out the publish and
  // gets the view with its events.
  sim::SimView c;
  c.tick = 9;
  c.events = {event(3)};
  slot.publish(c);
  std::future<std::optional<sim::SimView>> waiting;
  {
    auto held = slot.hold();
    waiting = std::async(std::launch::async, [&] { return slot.take(7, true); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  }
  v = waiting.get();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->tick, 9u);
  EXPECT_EQ(v->events, std::vector{event(3)});
}

TEST(ErrorSlot, KeepsItsTextAfterItIsRead) {
  ErrorSlot slot;
  EXPECT_EQ(slot.get(), std::nullopt);
  slot.set("Нарушена последовательность тиков");
  EXPECT_EQ(slot.get(), "Нарушена последовательность тиков");
  EXPECT_EQ(slot.get(), "Нарушена последовательность тиков");
  slot.set("Состояние игроков разошлось на тике 120");
  EXPECT_EQ(slot.get(), "Состояние игроков разошлось на тике 120");
}

TEST(SimClock, CountsOnlyRunningTime) {
  auto time = std::make_shared<ManualTime>();
  SimClock clock(time);
  time->advance(2s);
  EXPECT_DOUBLE_EQ(clock.elapsed_seconds(), 2.0);
  clock.set_paused(true);
  time->advance(10s);
  EXPECT_DOUBLE_EQ(clock.elapsed_seconds(), 2.0);
  EXPECT_TRUE(clock.paused());
  clock.set_paused(false);
  time->advance(500ms);
  EXPECT_DOUBLE_EQ(clock.elapsed_seconds(), 2.5);
  // A clock that steps back adds nothing.
  time->advance(-1s);
  EXPECT_DOUBLE_EQ(clock.elapsed_seconds(), 2.0);
}

TEST(CampaignTestRate, ReadsTheVariableStrictly) {
  struct Case {
    std::optional<std::string_view> text;
    double rate;
  };
  const Case cases[] = {
      {std::nullopt, 1}, {"3", 3},     {"0.5", 1},  {"10", 6},   {"inf", 6},   {"-Infinity", 1}, {"INF", 6},
      {"abc", 1},        {" 3", 1},    {"3 ", 1},   {"NaN", 1},  {"", 1},      {"+2.5", 2.5},    {"2.", 2},
      {".5e1", 5},       {"4E0", 4},   {"1e", 1},   {"e5", 1},   {".", 1},     {"0x3", 1},       {"1e999", 6},
      {"-3", 1},         {"5.5", 5.5}, {"3,5", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string(*c.text) : "<absent>");
    EXPECT_EQ(campaign_test_rate(c.text), c.rate);
  }
}

TEST(SimThread, CampaignRateComesFromTheVariableOnlyInACampaignLevel) {
  ::setenv("PEL_CAMPAIGN_TEST_RATE", "3", 1);
  struct Case {
    std::uint8_t arena;
    std::uint64_t ticks;  // after one tick's time
    bool warned;
  };
  for (Case c : {Case{0, 1, false}, Case{4, 3, true}}) {
    SCOPED_TRACE(int(c.arena));
    pel::testing::LogCapture log("pelmark::sim_thread", "%v", spdlog::level::warn);
    sim::Sim match = sim::Sim::create(5);
    match.arena = c.arena;  // the countdown runs, so no campaign play starts
    auto time = std::make_shared<ManualTime>();
    SimThreadOptions options;
    options.time = time;
    SimThread thread = SimThread::start(std::move(match), false, false, std::nullopt, options);
    time->advance_ticks(1);
    time->settle();
    EXPECT_EQ(thread.current_tick(), c.ticks);
    auto lines = log.lines();
    EXPECT_EQ(!lines.empty(), c.warned);
    if (c.warned) {
      EXPECT_NE(lines.back().find("CAMPAIGN_TEST_RATE=3: ускоренная приёмка, не измерение производительности"),
                std::string::npos);
    }
    thread.stop();
    while (thread.tick_receiver().try_recv().status != base::RecvStatus::Disconnected) std::this_thread::sleep_for(100us);
  }
  ::unsetenv("PEL_CAMPAIGN_TEST_RATE");
}

TEST(SimThread, AWholeMatchOnTheThreadEqualsTheSameMatchSteppedDirectly) {
  using data::OrderSource;
  using data::TowerKind;
  using data::UnitKind;
  constexpr std::uint64_t TICK_CAP = 30000;
  constexpr double RATE = 6.0;
  // Side 0's orders, scheduled ahead (two batches share tick 150), then a
  // tank every 45 ticks until the match is decided; side 1 is the computer's.
  std::vector<CommandBatch> script = {
      {send(95, 0, UnitKind::Car, OrderSource::Pc), {sim::SimCommand::Build{0, 3, TowerKind::Cannon}, 120, OrderSource::Pc}},
      {send(150, 0, UnitKind::Squad, OrderSource::Mobile), send(150, 0, UnitKind::Tank, OrderSource::Mobile)},
      {send(150, 0, UnitKind::Plane, OrderSource::Pc), {sim::SimCommand::Build{0, 4, TowerKind::Bank}, 400, OrderSource::Pc}},
      {{sim::SimCommand::Assault{0}, 900, OrderSource::Pc}},
  };
  for (std::uint64_t t = 180; t < TICK_CAP; t += 45) script.push_back({send(t, 0, UnitKind::Tank, OrderSource::Pc)});

  // The digest lines every 60 ticks, and the receipts, which show at which
  // tick each order went in.
  struct Record {
    std::vector<std::string> lines;
    std::deque<sim::OrderLogEntry> receipts;
    std::optional<sim::MatchResult> result;
    void note(const sim::Sim& s) {
      if (s.tick % 60 == 0) lines.push_back(digest_line(s));
      receipts = s.order_book.command_receipts;
      result = s.result;
    }
  };

  Record direct;
  std::uint64_t end_tick = 0;
  std::vector<sim::SimEvent> direct_events;
  {
    std::map<std::uint64_t, std::vector<sim::SimCommand>> due;
    for (const CommandBatch& batch : script)
      for (const ScheduledCommand& c : batch) due[c.tick].push_back(sim::SimCommand{c.command, c.source});
    sim::Sim match = sim::Sim::create(2024);
    ASSERT_TRUE(match.ai_enabled);
    while (match.tick < TICK_CAP && !match.result) {
      if (auto it = due.find(match.tick); it != due.end()) match.apply_commands(it->second);
      match.step();
      direct.note(match);
    }
    end_tick = match.tick;
    direct_events = match.events;
  }
  ASSERT_TRUE(direct.result.has_value()) << "the match was not decided by tick " << TICK_CAP;
  ASSERT_GT(direct.lines.size(), 60u);

  auto time = std::make_shared<ManualTime>();
  std::mutex mutex;
  Record threaded;
  SimThreadOptions options;
  options.time = time;
  options.rate = RATE;
  options.after_step = [&](const sim::Sim& s) {
    if (s.tick > end_tick) return;
    std::lock_guard lock(mutex);
    threaded.note(s);
  };
  SimThread thread = SimThread::start(sim::Sim::create(2024), false, false, std::nullopt, options);
  for (CommandBatch& batch : script) thread.schedule_commands(std::move(batch));
  // The frame loop's side: every event arrives exactly once, in order.
  std::vector<sim::SimEvent> taken_events;
  std::optional<std::uint64_t> known_tick;
  auto take = [&] {
    if (auto view = thread.take_snapshot(known_tick)) {
      known_tick = view->tick;
      taken_events.insert(taken_events.end(), view->events.begin(), view->events.end());
    }
  };
  auto until = std::chrono::steady_clock::now() + 60s;
  while (thread.current_tick() < end_tick) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    // Six ticks at this rate: fewer than one pass may step.
    time->advance_ticks(1);
    time->settle(1);
    take();
  }
  // The decided match steps no further, however long its clock runs on.
  time->advance_ticks(60);
  time->settle(4);
  EXPECT_EQ(thread.current_tick(), end_tick);
  thread.stop();
  while (thread.tick_receiver().try_recv().status != base::RecvStatus::Disconnected) std::this_thread::sleep_for(100us);
  take();
  ASSERT_FALSE(direct_events.empty());
  EXPECT_TRUE(taken_events == direct_events) << taken_events.size() << " events taken of " << direct_events.size();

  EXPECT_EQ(threaded.lines, direct.lines);
  EXPECT_EQ(threaded.receipts, direct.receipts);
  EXPECT_EQ(threaded.result, direct.result);
}

// Dropping or replacing the handle waits for its thread, so nothing of the
// match outlives it: at the end of the program the thread would otherwise
// read tables whose static storage is being freed.
TEST(SimThread, DroppingOrReplacingTheHandleWaitsForTheThread) {
  for (bool follower : {false, true}) {
    SCOPED_TRACE(follower ? "follower" : "authority");
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto start = [&](const std::shared_ptr<int>& token) {
      SimThreadOptions options;
      // Held by the thread's record until the thread drops the match.
      options.after_step = [token](const sim::Sim&) {};
      return SimThread::start(sim::Sim::create(7), false, follower, std::nullopt, std::move(options));
    };
    {
      SimThread thread = start(first);
      thread = start(second);
      EXPECT_EQ(first.use_count(), 1);
      EXPECT_GT(second.use_count(), 1);
    }
    EXPECT_EQ(second.use_count(), 1);
  }
}
