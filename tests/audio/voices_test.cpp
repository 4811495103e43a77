#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "audio/mixer.hpp"
#include "audio/voices.hpp"
#include "audio/voice_fixtures.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"
#include "log_capture.hpp"

using namespace pel::audio;
using namespace pel::audio::voice_testing;
using pel::data::voices::Clip;
using pel::sim::EventKind;
using pel::sim::SimEvent;
using pel::sim::SimView;

namespace {

constexpr pel::data::Language EN = pel::data::Language::En;

// Shared by the bus record and its player, so the state survives after Voices destroys the player.
struct PlayerState {
  bool paused = false;
  bool dropped = false;
};

class StandInPlayer final : public LinePlayer {
 public:
  explicit StandInPlayer(std::shared_ptr<PlayerState> state) : state_(std::move(state)) {}
  // Destruction marks the line as dropped, so a test can see when Voices releases a track's
  // player.
  ~StandInPlayer() override { state_->dropped = true; }
  void pause() override { state_->paused = true; }
  void play() override { state_->paused = false; }

 private:
  std::shared_ptr<PlayerState> state_;
};

// Records every line it is asked to play.
class StandInBus final : public VoiceBus {
 public:
  struct Line {
    VoiceLine line;
    GainControl volume;
    std::shared_ptr<PlayerState> state;
  };
  // Keeps the line, its volume control and the state, then returns a player bound to that same
  // state.
  std::unique_ptr<LinePlayer> start_line(VoiceLine line, GainControl volume) override {
    auto state = std::make_shared<PlayerState>();
    lines.push_back({std::move(line), std::move(volume), state});
    return std::make_unique<StandInPlayer>(state);
  }
  std::vector<Line> lines;
};

// Formats each pending request as "actor:cue" so lists can be compared compactly.
std::vector<std::string> pending_cues(const Voices& v) {
  std::vector<std::string> cues;
  for (const auto& r : v.director().pending()) cues.push_back(std::to_string(r.actor) + ":" + r.cue);
  return cues;
}

using Cues = std::vector<std::string>;

}  // namespace

TEST(Voices, SayBuildsTheRequestFromTheTable) {
  const ClipSet set = ClipSet::all_lines(1.25);
  Voices v(EN, set.table());
  // The director's clock becomes 0.5, which the request takes as its creation time.
  v.director().tick(0.5f);
  v.say(1, "build", 0.0, std::nullopt);
  ASSERT_EQ(v.director().pending().size(), 1u);
  const VoiceRequest& r = v.director().pending()[0];
  EXPECT_EQ(r.group, "tower");
  EXPECT_EQ(r.priority, 35);
  EXPECT_EQ(r.cooldown, 18.0);
  EXPECT_EQ(r.interrupt, 0);
  EXPECT_EQ(r.created, 0.5);
  // The build line's lifetime of 1.4 s sets its expiry.
  EXPECT_DOUBLE_EQ(r.expires - r.created, 1.4);
  // The duration comes from the 1.25 s clip.
  EXPECT_EQ(r.duration, 1.25f);
  EXPECT_EQ(r.actor, 1);
  EXPECT_EQ(r.cue, "build");
  EXPECT_FALSE(r.conversation);
  EXPECT_FALSE(r.reply);

  // A reply waits for its conversation's first line.
  v.say(0, "rival", 1.5, 7);
  const VoiceRequest& reply = v.director().pending()[1];
  EXPECT_TRUE(reply.reply);
  EXPECT_EQ(reply.conversation, 7u);
  EXPECT_EQ(reply.delay, 1.5);
  // A reply expires after its delay plus the rival row's 3.5 s lifetime.
  EXPECT_DOUBLE_EQ(reply.expires - reply.created, 1.5 + 3.5);
}

TEST(Voices, TableRows) {
  struct Case {
    const char* id;
    const char* group;
    int priority;
    double cooldown, lifetime;
    int interrupt;
  };
  // Each case gives the expected group, priority, cooldown, lifetime in seconds and interrupt
  // level; "whistle" and the empty id are not in the table and take the order row.
  for (auto c : {Case{"ready", "ready", 50, 1000, 4.0, 0}, Case{"ready_reply", "ready", 50, 1000, 5.0, 0},
                 Case{"order_alt", "order", 30, 14, 1.2, 0}, Case{"upgrade", "tower", 40, 18, 1.4, 0},
                 Case{"assault", "assault", 65, 18, 2.4, 40}, Case{"sling", "sling", 80, 16, 2.4, 40},
                 Case{"threat", "threat", 70, 22, 2.5, 40}, Case{"hurt", "hurt", 90, 10, 3.0, 70},
                 Case{"win", "result", 110, 1000, 7.0, 100}, Case{"lose", "result", 105, 1000, 8.0, 100},
                 Case{"whistle", "order", 30, 14, 1.2, 0}, Case{"", "order", 30, 14, 1.2, 0}}) {
    const auto& rule = voice_line_rule(c.id);
    EXPECT_EQ(rule.group, c.group) << c.id;
    EXPECT_EQ(rule.priority, c.priority) << c.id;
    EXPECT_EQ(rule.cooldown, c.cooldown) << c.id;
    EXPECT_EQ(rule.lifetime, c.lifetime) << c.id;
    EXPECT_EQ(rule.interrupt, c.interrupt) << c.id;
  }
  // An id outside the table with a clip of its own speaks as an order line.
  ClipSet set;
  set.add("whistle", 0, 1.0);
  Voices v(EN, set.table());
  v.say(0, "whistle", 0.0, std::nullopt);
  ASSERT_EQ(v.director().pending().size(), 1u);
  EXPECT_EQ(v.director().pending()[0].group, "order");
}

TEST(Voices, LinesWithoutAClipOrWhileDisabledAreNotAsked) {
  ClipSet set;
  set.add("build", 0, 1.0);
  Voices v(EN, set.table());
  // Only side 0 has a build clip and neither side has an upgrade clip, so neither call queues
  // anything.
  v.say(1, "build", 0.0, std::nullopt);  // no orange clip
  v.say(0, "upgrade", 0.0, std::nullopt);
  EXPECT_TRUE(v.director().pending().empty());
  // The second argument enables voices, but there is no Chinese clip, so the line is dropped.
  v.set_language(pel::data::Language::Zh, true);  // no Chinese clip
  v.say(0, "build", 0.0, std::nullopt);
  EXPECT_TRUE(v.director().pending().empty());
  // With voices disabled, even a line that has a clip is not queued.
  v.set_language(EN, false);
  v.say(0, "build", 0.0, std::nullopt);
  EXPECT_TRUE(v.director().pending().empty());
  v.update(0.5f, nullptr, 0);
  // A disabled Voices does not advance its director's clock.
  EXPECT_EQ(v.director().clock(), 0.0);
}

TEST(Voices, PanGains) {
  auto local = voice_pan_gains(LOCAL_PAN);
  // The gains keep equal power: 0.74162² + 0.67082² = 0.55 + 0.45 = 1.
  EXPECT_NEAR(local[0], 0.74162f, 1e-5f);
  EXPECT_NEAR(local[1], 0.67082f, 1e-5f);
  // Negating the pan swaps the two gains.
  auto other = voice_pan_gains(-LOCAL_PAN);
  EXPECT_NEAR(other[0], 0.67082f, 1e-5f);
  EXPECT_NEAR(other[1], 0.74162f, 1e-5f);
}

TEST(Voices, LinesPlayOnTheBusPannedBySide) {
  ClipSet set;
  // The level is -16384 / 32768 = -0.5.
  set.add("ready", 1, 1.0, -16384);  // half of full scale
  set.add("ready_reply", 0, 1.0, 16384);
  Voices v(EN, set.table());
  StandInBus bus;
  pel::testing::LogCapture log("pelmark::voices");
  // Local side 1 greets first, so its "ready" is the first line.
  v.on_sim_frame(view_at(1, 0.0), 1);  // local side 1 greets; side 0 answers
  // update_lines takes the time step, the bus and the local side.
  v.update_lines(0.0f, &bus, 1);
  ASSERT_EQ(bus.lines.size(), 1u);
  bus.lines.reserve(4);  // the references below stay valid
  const auto& local = bus.lines[0];
  EXPECT_EQ(local.line.rate, RATE);
  // One second at 24 kHz is 24,000 frames, or 48,000 stereo samples.
  ASSERT_EQ(local.line.stereo_size(), 2u * RATE);
  // The local side's line is scaled by the local pan: -0.5 × 0.74162 on the left and -0.5 ×
  // 0.67082 on the right.
  EXPECT_NEAR(local.line.stereo(0), -0.5f * 0.74162f, 1e-5f);
  EXPECT_NEAR(local.line.stereo(1), -0.5f * 0.67082f, 1e-5f);
  EXPECT_EQ(local.volume.get(), 1.0f);
  EXPECT_TRUE(v.has_player(0));
  EXPECT_NE(log.text().find("VOICE_START track=0 actor=1 cue=ready language=en priority=50"), std::string::npos)
      << log.text();

  // The reply (side 0, the other side here) 0.85 s later on the second track.
  for (int i = 0; i < 9 && bus.lines.size() < 2; ++i) v.update_lines(0.1f, &bus, 1);
  ASSERT_EQ(bus.lines.size(), 2u);
  const auto& other = bus.lines[1];
  // The other side's line takes the mirrored gains.
  EXPECT_NEAR(other.line.stereo(0), 0.5f * 0.67082f, 1e-5f);
  EXPECT_NEAR(other.line.stereo(1), 0.5f * 0.74162f, 1e-5f);
  // The second line starts at a volume of 0.86, lower than the first line's 1.0.
  EXPECT_NEAR(other.volume.get(), 0.86f, 1e-7f);
  EXPECT_NE(log.text().find("VOICE_START track=1 actor=0 cue=ready_reply language=en priority=50"),
            std::string::npos);

  // Pausing holds both players, resuming lets them go on.
  v.set_paused(true);
  EXPECT_TRUE(local.state->paused && other.state->paused);
  v.update_lines(5.0f, &bus, 1);  // nothing moves while paused
  EXPECT_TRUE(v.has_player(0));
  v.set_paused(false);
  EXPECT_FALSE(local.state->paused || other.state->paused);

  // Each track is released at the end of its line and its player dropped.
  for (int i = 0; i < 30; ++i) v.update_lines(0.1f, &bus, 1);
  EXPECT_TRUE(local.state->dropped && other.state->dropped);
  EXPECT_FALSE(v.has_player(0) || v.has_player(1));
}

// The bus reads a line from its mono samples as it plays: what the mixer puts
// out is, sample for sample, what the line decoded to stereo floats at its
// start gave (24 kHz converted to the bus rate, under a gliding volume).
TEST(Voices, TheMixedLineIsTheLineDecodedToStereo) {
  VoiceLine line;
  line.rate = RATE;
  // A slight pan makes the two channels differ.
  line.pan = voice_pan_gains(0.1f);
  for (int i = 0; i < 6000; ++i)
    line.mono.push_back(static_cast<std::int16_t>(std::lround(20000.0 * std::sin(0.037 * i) * std::cos(0.0011 * i))));
  // The two extremes of the 16-bit range test the scaling by 32768 at both ends.
  line.mono.push_back(-32768);
  line.mono.push_back(32767);
  std::vector<float> stereo;
  // The reference divides each sample by 32768 and multiplies it by each pan gain, interleaving
  // left then right.
  for (std::int16_t x : line.mono) {
    const float v = static_cast<float>(x) / 32768.0f;
    stereo.push_back(v * line.pan[0]);
    stereo.push_back(v * line.pan[1]);
  }

  auto reclaimer = std::make_shared<Reclaimer>();
  Mixer bus_mixer(2, MIX_RATE, reclaimer), stereo_mixer(2, MIX_RATE, reclaimer);
  auto bus_out = bus_mixer.source();
  auto stereo_out = stereo_mixer.source();
  // Both chains start at the same volume and change it at the same block, so their smoothing must
  // match as well.
  GainControl bus_volume(0.3f), stereo_volume(0.3f);
  MixerVoiceBus bus(bus_mixer);
  auto playing = bus.start_line(line, bus_volume);
  Player reference(stereo_mixer);
  // The reference plays the decoded stereo at 24 kHz through SmoothGain with VOICE_LINE_SMOOTHING,
  // inside a Player on its own mixer.
  reference.append(std::make_unique<SmoothGain>(
      std::make_unique<BufferSource>(std::make_shared<const SampleData>(std::move(stereo)), 2, RATE), stereo_volume,
      VOICE_LINE_SMOOTHING));

  std::vector<float> a(2 * 512), b(2 * 512);
  for (int block = 0; block < 30; ++block) {
    // The volume steps in the middle of the line, and both glides must agree sample for sample.
    if (block == 7) {
      bus_volume.set(0.9f);
      stereo_volume.set(0.9f);
    }
    bus_out->read(a);
    stereo_out->read(b);
    ASSERT_EQ(a, b) << "block " << block;
  }
  // The line is 6,002 frames at 24 kHz, about 0.25 s, and thirty blocks of 512 mixed frames
  // outlast it.
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](float x) { return x == 0.0f; }));  // the line has ended
}

TEST(Voices, FadeSilencesTheTrack) {
  // Four-second clips keep the first line playing when the second one is asked for.
  ClipSet set = ClipSet::all_lines(4.0);
  Voices v(EN, set.table());
  StandInBus bus;
  v.say(0, "order", 0.0, std::nullopt);
  // A zero time step starts the order line at once.
  v.update_lines(0.0f, &bus, 0);
  ASSERT_EQ(bus.lines.size(), 1u);
  v.update_lines(0.25f, &bus, 0);
  v.say(0, "sling", 0.0, std::nullopt);  // priority 80, interrupt 40 over an order line
  v.update_lines(0.01f, &bus, 0);
  // The interrupted track's volume drops to zero immediately.
  EXPECT_EQ(bus.lines[0].volume.get(), 0.0f);
  EXPECT_TRUE(v.director().tracks()[0].fading);
  // The sling starts only after the fading track has been released.
  for (int i = 0; i < 20 && bus.lines.size() < 2; ++i) v.update_lines(0.01f, &bus, 0);
  ASSERT_EQ(bus.lines.size(), 2u);
  // By then the order line's player has been destroyed.
  EXPECT_TRUE(bus.lines[0].state->dropped);
  EXPECT_EQ(bus.lines[1].volume.get(), 1.0f);
}

TEST(Voices, WithoutABusOnlyTheStartIsLogged) {
  ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  pel::testing::LogCapture log("pelmark::voices");
  v.say(1, "build", 0.0, std::nullopt);
  v.update(0.1f, nullptr, 0);
  // The director still starts the line on a track; only the player on a bus is missing.
  EXPECT_EQ(v.director().busy_tracks(), 1u);
  EXPECT_FALSE(v.has_player(0));
  EXPECT_NE(log.text().find("VOICE_START track=0 actor=1 cue=build language=en priority=35"), std::string::npos);
}

TEST(Voices, LanguageChangeSilencesAndForgets) {
  ClipSet set = ClipSet::all_lines(3.0);
  Voices v(EN, set.table());
  StandInBus bus;
  v.say(0, "build", 0.0, std::nullopt);
  v.update_lines(0.1f, &bus, 0);
  // Passing the same language again changes nothing.
  v.set_language(EN, true);  // unchanged: keeps playing
  EXPECT_TRUE(v.has_player(0));
  EXPECT_EQ(v.director().stats().started, 1u);
  v.set_language(pel::data::Language::Ru, true);
  // A different language drops the playing line's player and resets the director's stats.
  EXPECT_TRUE(bus.lines[0].state->dropped);
  EXPECT_EQ(v.director().stats(), DirectorStats{});
  EXPECT_EQ(v.language(), pel::data::Language::Ru);
}

TEST(Voices, StatusReport) {
  ClipSet set;
  set.add("ready", 0, 1.0);
  set.add("ready_reply", 1, 2.0);
  Voices v(EN, set.table());
  v.on_sim_frame(view_at(1, 0.0), 0);
  // Fifteen steps of 0.1 s bring the clock to 1.5, after the 1 s "ready" has ended.
  for (int i = 0; i < 15; ++i) v.update(0.1f, nullptr, 0);  // clock 1.5: the reply plays alone
  auto s = v.status_json();
  EXPECT_EQ(s["language"], "en");
  EXPECT_EQ(s["enabled"], true);
  EXPECT_EQ(s["paused"], false);
  EXPECT_EQ(s["limit"], 2);
  EXPECT_EQ(s["active"], 1);
  EXPECT_EQ(s["pending"], 0);
  // The finished "ready" track is no longer listed.
  ASSERT_EQ(s["tracks"].size(), 1u);
  const auto& t = s["tracks"][0];
  EXPECT_EQ(t["track"], 1);
  EXPECT_EQ(t["actor"], 1);
  EXPECT_EQ(t["cue"], "ready_reply");
  EXPECT_EQ(t["conversation"], 1);
  EXPECT_EQ(t["fading"], false);
  // "ready" started at the first tick (0.1), the reply at the first tick from 0.95.
  EXPECT_NEAR(t["remaining"].get<double>(), 1.0 + 2.0 + 0.04 - 1.5, 1e-5);
  EXPECT_EQ(s["stats"]["started"], 2);
  std::string keys;
  for (auto& [k, val] : s.items()) keys += k + ",";
  // nlohmann::json objects keep their keys in sorted order, so this checks the exact set of keys
  // with none extra.
  EXPECT_EQ(keys, "active,enabled,language,limit,paused,pending,stats,tracks,");
}

TEST(Voices, GreetingIsAConversation) {
  ClipSet set;
  set.add("ready", 0, 1.5);
  set.add("ready_reply", 1, 1.0);
  Voices v(EN, set.table());
  v.on_sim_frame(view_at(1, 0.0), 0);
  // The greeting is side 0's "ready" followed by side 1's "ready_reply", as one conversation.
  ASSERT_EQ(pending_cues(v), (Cues{"0:ready", "1:ready_reply"}));
  const auto& reply = v.director().pending()[1];
  EXPECT_EQ(reply.conversation, 1u);
  EXPECT_TRUE(reply.reply);
  EXPECT_DOUBLE_EQ(reply.delay, 1.2);
  // The reply waits 1.2 s after the 1.5 s "ready", then has the ready_reply row's 5 s lifetime.
  EXPECT_DOUBLE_EQ(reply.expires - reply.created, 1.2 + 5.0);
  EXPECT_DOUBLE_EQ(v.reply_delay(1, "ready_reply"), 0.85);  // short lines: never sooner than 0.85 s
  // When there is no clip for the cue, the delay is 1.2 s.
  EXPECT_DOUBLE_EQ(v.reply_delay(0, "build"), 1.2);         // no clip
  // The same view again asks for nothing.
  const auto stats = v.director().stats();
  // A view with the same tick is treated as already seen.
  v.on_sim_frame(view_at(1, 0.0), 0);
  EXPECT_EQ(v.director().stats(), stats);
  EXPECT_EQ(v.director().pending().size(), 2u);
}

TEST(Voices, LateFirstViewHasNoGreetingButCatchesUpCounters) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(90, 3.0);
  view.slings_used = {2, 0};
  view.leaked = {0, 3};
  // The first view, at tick 90, skips the greeting but still counts the counters that have already
  // risen: side 0's two slings ask for "sling" and side 1's three leaks ask for "score".
  v.on_sim_frame(view, 0);
  EXPECT_EQ(pending_cues(v), (Cues{"0:sling", "1:score"}));
  // A rise of 3 in one view is one line; unchanged counters ask for nothing.
  v.director().clear_pending();
  view.tick = 91;
  v.on_sim_frame(view, 0);
  EXPECT_TRUE(v.director().pending().empty());
}

TEST(Voices, OrderLinesAlternate) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(90, 3.0);
  std::vector<std::string> said;
  // Four squads in a row, each seen in a fresh view with the earlier request cleared.
  for (std::uint64_t i = 0; i < 4; ++i) {
    view.tick = 100 + i;
    view.events = {SimEvent::make(EventKind::ArmyIncome, 0)};
    v.director().clear_pending();
    v.on_sim_frame(view, 0);
    ASSERT_EQ(v.director().pending().size(), 1u);
    said.push_back(v.director().pending()[0].cue);
  }
  EXPECT_EQ(said, (Cues{"order_alt", "order", "order_alt", "order"}));
  // Without an order_alt clip the first squad gets no line.
  ClipSet orders_only;
  orders_only.add("order", 0, 1.0);
  Voices w(EN, orders_only.table());
  view.events = {SimEvent::make(EventKind::ArmyIncome, 0)};
  w.on_sim_frame(view, 0);
  EXPECT_TRUE(w.director().pending().empty());
}

TEST(Voices, TowerEvents) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(90, 3.0);
  view.events = {SimEvent::make(EventKind::TowerBuilt, 1), SimEvent::make(EventKind::TowerUpgraded, 0),
                 SimEvent::make(EventKind::TowerSpecialised, 1), SimEvent::make(EventKind::CatWoke, 0),
                 SimEvent::make(EventKind::TowerBuilt, 7)};
  // The cat waking and the tower built for side 7 ask for nothing.
  v.on_sim_frame(view, 0);
  // Side 1's build and specialisation merge in group "tower", the upgrade winning.
  EXPECT_EQ(pending_cues(v), (Cues{"1:upgrade", "0:upgrade"}));
  // The single merge is side 1's specialisation folding into its build.
  EXPECT_EQ(v.director().stats().merged, 1u);
}

TEST(Voices, AssaultReplyWaitsForTheClip) {
  ClipSet set = ClipSet::all_lines();
  // Replaces side 1's assault clip with a 1.6 s one, so the reply delay follows that clip's
  // length.
  set.clips.erase(std::remove_if(set.clips.begin(), set.clips.end(),
                                 [](const Clip& c) { return c.id == "assault" && c.role == "orange"; }),
                  set.clips.end());
  set.add("assault", 1, 1.6);
  Voices v(EN, set.table());
  // The 1.6 s assault clip gives a 1.3 s delay, whereas a 1.0 s clip elsewhere is held at 0.85 s.
  EXPECT_DOUBLE_EQ(v.reply_delay(1, "assault"), 1.3);
  SimView view = view_at(90, 3.0);
  view.events = {SimEvent::make(EventKind::AssaultStarted, 1)};
  v.on_sim_frame(view, 0);
  // Side 1's assault is answered by side 0's "rival" in the same conversation.
  ASSERT_EQ(pending_cues(v), (Cues{"1:assault", "0:rival"}));
  const auto& assault = v.director().pending()[0];
  const auto& rival = v.director().pending()[1];
  EXPECT_EQ(assault.conversation, rival.conversation);
  EXPECT_FALSE(assault.reply);
  EXPECT_TRUE(rival.reply);
  EXPECT_DOUBLE_EQ(rival.delay, 1.3);
}

TEST(Voices, ThreatAndRelief) {
  struct Step {
    std::vector<float> side1_progress;  // side 1's units near side 0's gate
    std::uint8_t lives0;
    Cues asked;
  };
  // In scenario 0, a side 1 unit at 0.15 threatens side 0, a second unit at 0.10 keeps the threat
  // without a new line, and "relief" follows once no unit is that close. In scenario 1, the threat
  // ends with a life lost, so there is no relief. In scenario 2, 0.16 is not close enough and a
  // NaN progress asks for nothing.
  const std::vector<std::vector<Step>> scenarios = {
      {{{0.15f}, 30, {"0:threat"}}, {{0.10f, 0.5f}, 30, {}}, {{0.5f}, 30, {"0:relief"}}},
      {{{0.15f}, 30, {"0:threat"}}, {{}, 29, {}}, {{}, 29, {}}},
      {{{0.16f}, 30, {}}, {{NAN}, 30, {}}},
  };
  for (std::size_t n = 0; n < scenarios.size(); ++n) {
    const ClipSet set = ClipSet::all_lines();
    Voices v(EN, set.table());
    std::uint64_t tick = 90;
    for (const auto& step : scenarios[n]) {
      SimView view = view_at(tick++, 3.0);
      for (float p : step.side1_progress) view.units.push_back(unit(1, p));
      view.units.push_back(unit(0, 0.05f));  // own units never threaten
      view.lives = {step.lives0, 30};
      // Clearing the pending requests each step shows only what that view asked for.
      v.director().clear_pending();
      v.on_sim_frame(view, 0);
      EXPECT_EQ(pending_cues(v), step.asked) << "scenario " << n << " tick " << tick - 1;
    }
  }
  // Side 1's gate is at the far end of the road.
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(90, 3.0);
  // A side 0 unit at 0.85 is close to side 1's gate.
  view.units = {unit(0, 0.85f)};
  v.on_sim_frame(view, 0);
  EXPECT_EQ(pending_cues(v), (Cues{"1:threat"}));
  // threat() keeps one flag per side.
  EXPECT_TRUE(v.threat()[1]);
}

TEST(Voices, Results) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(90, 3.0);
  view.events = {SimEvent::make(EventKind::TowerBuilt, 0)};
  v.on_sim_frame(view, 0);
  // The tower line is queued before the result arrives.
  EXPECT_EQ(v.director().pending().size(), 1u);
  view.tick = 91;
  view.result = pel::sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
  v.on_sim_frame(view, 0);
  // The result replaces the pending tower line: side 1 wins and side 0 answers with "lose".
  ASSERT_EQ(pending_cues(v), (Cues{"1:win", "0:lose"}));
  const auto& win = v.director().pending()[0];
  const auto& lose = v.director().pending()[1];
  EXPECT_EQ(win.priority, 110);
  EXPECT_EQ(win.interrupt, 100);
  EXPECT_DOUBLE_EQ(win.expires - win.created, 7.0);
  EXPECT_EQ(lose.conversation, win.conversation);
  // "lose" follows "win" by 0.85 s in the same conversation.
  EXPECT_DOUBLE_EQ(lose.delay, 0.85);
  EXPECT_TRUE(v.ended());
  // Later views of the decided match ask for nothing.
  v.director().clear_pending();
  view.tick = 92;
  view.events = {SimEvent::make(EventKind::TowerBuilt, 0)};
  v.on_sim_frame(view, 0);
  EXPECT_TRUE(v.director().pending().empty());

  // A draw empties the list and has no lines.
  Voices d(EN, set.table());
  SimView drawn = view_at(90, 3.0);
  drawn.events = {SimEvent::make(EventKind::TowerBuilt, 0)};
  d.on_sim_frame(drawn, 0);
  drawn.tick = 91;
  drawn.events.clear();
  drawn.result = pel::sim::MatchResult{2, "РАВНАЯ ИГРА"};
  // A result of 2 is handled as a draw here: the pending tower line is removed and no result line
  // is asked for.
  d.on_sim_frame(drawn, 0);
  EXPECT_TRUE(d.director().pending().empty());
  EXPECT_TRUE(d.ended());
}

TEST(Voices, TickGoingBackStartsANewMatch) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  SimView view = view_at(300, 10.0);
  view.units = {unit(1, 0.1f)};
  view.result = pel::sim::MatchResult{0, "ВОРОТА ПРОТИВНИКА ПАЛИ"};
  // This first view already holds a result, so the match ends at once.
  v.on_sim_frame(view, 0);
  EXPECT_TRUE(v.ended());
  const auto seq = v.conversation_seq();
  SimView fresh = view_at(2, 0.0);
  // A tick lower than the last one seen starts over: ended is cleared, the stats reset and the
  // greeting is asked for again.
  v.on_sim_frame(fresh, 0);
  EXPECT_FALSE(v.ended());
  EXPECT_EQ(v.director().stats().started, 0u);
  EXPECT_EQ(pending_cues(v), (Cues{"0:ready", "1:ready_reply"}));
  // Conversation ids are never reused within a run.
  EXPECT_EQ(v.director().pending()[0].conversation, seq + 1);
}

TEST(Voices, ResetMatchKeepsLanguageAndSequence) {
  const ClipSet set = ClipSet::all_lines();
  Voices v(EN, set.table());
  v.on_sim_frame(view_at(1, 0.0), 0);
  v.set_paused(true);
  // reset_match clears the match but keeps the pause, the language and the conversation sequence.
  v.reset_match();
  EXPECT_FALSE(v.running());
  EXPECT_TRUE(v.paused());
  EXPECT_EQ(v.language(), EN);
  // The greeting used conversation 1, and the sequence stays at that value.
  EXPECT_EQ(v.conversation_seq(), 1u);
  EXPECT_TRUE(v.director().pending().empty());
}
