// The cat gates. CatWatch catches one flying piece of the scene in
// mid-air. CatCheck follows the room cat through two of its cycles and films
// every stage; CatReturnCheck logs each change of the cat's phase, cycles and
// jumps while the match runs and films its returns to sleep and its jumps.
//
// The cat of this game keeps to its bed: it sleeps, wakes, watches the
// nearest unit, washes and settles, and never hunts (no stalk, swat or jump;
// its side and its scattered counts keep the values it was made with). The
// stages that would film a swat film the wash that takes its place in the
// cycle, under the same frame names, so a cycle runs sleep, wake, watch,
// wash and back to sleep, and the second one is told from the first by the
// count of cycles.
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/step_batch.hpp"

namespace pel::gates {

namespace {

using data::Phase;
using data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::cat_gate";

// A flying piece is filmed between these ages, seconds after it was thrown.
constexpr double WATCH_AGE_FROM = 0.3;
constexpr double WATCH_AGE_TO = 0.7;
constexpr float PIECE_ZOOM = 3.8F;
// The capture waits for the camera to settle on the piece.
constexpr float PIECE_CAPTURE_DELAY = 0.07F;

constexpr float CAT_ZOOM = 4.4F;
constexpr float CHECK_NO_VIEW_WAIT = 0.2F;
constexpr float CHECK_POLL = 0.1F;
// A waiting check reports where the cat is on three ticks in every 150.
constexpr std::uint64_t WAIT_REPORT_TICKS = 150;
constexpr std::uint64_t WAIT_REPORT_WINDOW = 3;
constexpr std::uint8_t LAST_STAGE = 7;
// The wake stages film the end of the sleep too: a burst from this long
// before the sleep's drawn end until a little past it, a frame every few
// ticks, so that a wake early or late shows in the phase the frames find.
constexpr float EDGE_LEAD = 1.5F;
constexpr float EDGE_INTERVAL = 0.1F;
constexpr std::uint8_t EDGE_COUNT = 20;
// Set in a wake stage's number once its sleep's end is being filmed.
constexpr std::uint8_t EDGE_FILMED = 0x80;

constexpr float RETURN_NO_VIEW_WAIT = 0.3F;
constexpr float RETURN_POLL = 0.12F;
constexpr std::uint32_t FILMED_COUNT_LIMIT = 4;  // jumps and cycles 1 to 3 are filmed
constexpr std::array<std::string_view, 4> JUMP_BURSTS{"", "jump-first", "jump-second", "jump-third"};

// "None" or "Some(id)", as the log lines write an optional unit.
std::string optional_text(const std::optional<std::uint32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// --- CatCheck stages -------------------------------------------------------------

struct Stage {
  Phase phase;
  // The burst that films the end of the sleep before this stage; empty:
  // none.
  std::string_view edge;
  float min_age;          // seconds in the phase, exclusive; below 0 any age
  std::uint32_t min_cycles;
  // Filmed once the stage is accepted: a frame, and a burst or the motion
  // series when `burst_count` or `motion` says so.
  float capture_at;
  std::string_view capture;
  float series_at;
  std::string_view burst;
  float burst_interval;
  std::uint8_t burst_count;
  bool motion;
  float next_after;  // the next stage is looked for this much later
};

// Sleep, wake, watch and wash on the cat's first cycle, then back to sleep;
// wake and wash again on its second, and asleep after two.
constexpr std::array<Stage, LAST_STAGE> STAGES{{
    {Phase::Sleep, "", 1.0F, 0, 0.75F, "01-cat-asleep", 0.9F, "sleep", 0.2F, 11, false, 3.3F},
    {Phase::Wake, "wake-edge", 0.7F, 0, 0.3F, "03-waking", 0.35F, "wake", 0.12F, 9, false, 0.5F},
    {Phase::Watch, "", 0.2F, 0, 0.3F, "04-watching-soldiers", 0.4F, "", 0.0F, 0, true, 0.5F},
    {Phase::Wash, "", 0.05F, 0, 0.1F, "05-first-paw", 0.13F, "first-hunt", 0.09F, 17, false, 2.0F},
    {Phase::Sleep, "", -1.0F, 1, 0.7F, "06-sleep-after-first-side", 0.0F, "", 0.0F, 0, false, 0.5F},
    {Phase::Wake, "second-wake-edge", 0.7F, 1, 0.3F, "07-other-side-wake", 0.0F, "", 0.0F, 0, false, 0.5F},
    {Phase::Wash, "", 0.05F, 1, 0.1F, "08-other-side-paw", 0.13F, "second-hunt", 0.09F, 17, false, 2.0F},
}};
// The last stage: asleep after two whole cycles.
constexpr std::uint32_t COMPLETE_CYCLES = 2;
constexpr float COMPLETE_CAPTURE_AT = 0.9F;
constexpr float COMPLETE_QUIT_AT = 1.5F;
constexpr float INCOMPLETE_QUIT_AT = 1.0F;

bool accepted(std::uint8_t stage, const sim::CatView& cat) {
  if (stage >= LAST_STAGE) return cat.phase == Phase::Sleep && cat.cycles >= COMPLETE_CYCLES;
  const Stage& s = STAGES[stage];
  return cat.phase == s.phase && cat.cycles >= s.min_cycles && cat.age > s.min_age;
}

std::array<float, 2> ground(const sim::Vec2& p) { return {static_cast<float>(p[0]), static_cast<float>(p[1])}; }

}  // namespace

// --- CatWatch ------------------------------------------------------------------

void run_action(GateFrame& f, const GateStep& step, const action::CatWatch& a) {
  const nlohmann::json pieces = f.host.projectile_visuals();
  if (pieces.is_array()) {
    for (const nlohmann::json& piece : pieces) {
      if (!piece.is_object()) continue;
      auto age = piece.find("age");
      if (age == piece.end() || !age->is_number()) continue;
      double seconds = age->get<double>();
      if (!(seconds > WATCH_AGE_FROM && seconds < WATCH_AGE_TO)) continue;
      auto pos = piece.find("pos");
      if (pos == piece.end() || !pos->is_array() || pos->size() < 2 || !(*pos)[0].is_number() ||
          !(*pos)[1].is_number()) {
        continue;
      }
      std::array<float, 2> at{(*pos)[0].get<float>(), (*pos)[1].get<float>()};
      // The camera first, at once; the capture once it has moved.
      f.run_at_once({f.now + PIECE_CAPTURE_DELAY, action::Capture{a.name}});
      f.run_at_once({f.now, action::Camera{at, PIECE_ZOOM}});
      return;
    }
  }
  f.retry_next_frame(step);
}

// --- CatCheck ------------------------------------------------------------------

void run_action(GateFrame& f, const GateStep& step, const action::CatCheck& a) {
  const sim::SimView* view = f.view();
  StepBatch batch(f);
  const std::string ended = fmt::format("CAT_GATE: матч закончился до приёмки стадии {}", a.stage & ~EDGE_FILMED);
  // Before the view: a closed link may take the view with it.
  if (f.networked_match_gone()) {
    f.give_up(LOG_TARGET, ended);
    return;
  }
  if (view && view->result) {
    base::logger(LOG_TARGET)->error("{}", ended);
    batch.capture(0.0F, "cat-gate-incomplete").quit(INCOMPLETE_QUIT_AT);
    return;
  }
  if (!view) {
    f.poll_again(CHECK_NO_VIEW_WAIT, step.action);
    return;
  }
  const sim::CatView& cat = view->cat;
  // The side the cat starts on: it keeps the one it was made with.
  const std::uint8_t first = cat.victim_side;
  const auto stage = static_cast<std::uint8_t>(a.stage & ~EDGE_FILMED);
  if (!accepted(stage, cat)) {
    if (view->tick % WAIT_REPORT_TICKS < WAIT_REPORT_WINDOW) {
      base::logger(LOG_TARGET)->info(
          "CAT_WAIT стадия {}, первая {}: {} {:.1f}с, позиция {}, цель {}, сторона {}, разлетелось {}, циклов {}",
          stage, first, cat.phase, cat.age, cat.position, optional_text(cat.target), cat.victim_side,
          cat.scattered, cat.cycles);
    }
    std::uint8_t next = a.stage;
    if (stage < LAST_STAGE && !STAGES[stage].edge.empty() && (a.stage & EDGE_FILMED) == 0 &&
        cat.phase == Phase::Sleep && cat.cycles >= STAGES[stage].min_cycles && cat.until_wake <= EDGE_LEAD) {
      batch.add(0.0F, action::Burst{STAGES[stage].edge, EDGE_INTERVAL, 0, EDGE_COUNT});
      next = static_cast<std::uint8_t>(a.stage | EDGE_FILMED);
    }
    f.poll_again(CHECK_POLL, action::CatCheck{next});
    return;
  }
  base::logger(LOG_TARGET)->info("CAT_GATE стадия {}: {}, сторона {}, разлетелось {}, циклов {}", stage, cat.phase,
                                 cat.victim_side, cat.scattered, cat.cycles);
  batch.add(0.0F, action::Camera{ground(cat.position), CAT_ZOOM});
  if (stage >= LAST_STAGE) {
    f.queue(app_command::Ui{data::UiAction::plain(UiActionId::ViewReset)});
    batch.capture(COMPLETE_CAPTURE_AT, "09-two-cycles-complete").quit(COMPLETE_QUIT_AT);
    // The verdict names what was seen: the cat keeps to its bed, so there
    // is no second side and no paw to report.
    base::logger(LOG_TARGET)->info(
        "CAT_GATE_COMPLETE: два цикла у лежанки (сон, пробуждение, взгляд, умывание), два сна, разлетелось {}",
        cat.scattered);
    return;
  }
  const Stage& s = STAGES[stage];
  batch.capture(s.capture_at, s.capture);
  if (s.burst_count > 0) batch.add(s.series_at, action::Burst{s.burst, s.burst_interval, 0, s.burst_count});
  if (s.motion) batch.add(s.series_at, action::MotionPreview{0});
  batch.add(s.next_after, action::CatCheck{static_cast<std::uint8_t>(stage + 1)});
}

// --- CatReturnCheck --------------------------------------------------------------

void run_action(GateFrame& f, const GateStep& step, const action::CatReturnCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.poll_again(RETURN_NO_VIEW_WAIT, step.action);
    return;
  }
  const sim::CatView& cat = view->cat;
  const std::uint32_t c = cat.cycles;
  const std::uint32_t j = cat.jumps;
  const auto p = static_cast<std::uint8_t>(cat.phase);
  bool screenshot = false;
  if (c != a.cycles || j != a.jumps || p != a.phase) {
    // The tick and the phase's age time each phase to the tick, however
    // late the poll saw the change.
    base::logger(LOG_TARGET)->info(
        "CAT_RETURN t={:.2f} phase={} cycles={} jumps={} height={:.2f} towers={} toys={} pos={} bed={} tick={} "
        "age={:.3f}",
        view->t, cat.phase, c, j, cat.height, view->towers.size(), view->units.size(), cat.position, cat.bed,
        view->tick, cat.age);
    f.request(capture::StateRequest{});
  }
  if (a.jumps < j && j < FILMED_COUNT_LIMIT) {
    StepBatch(f)
        .ui(0.0F, UiActionId::ViewReset)
        .add(0.05F, action::Burst{JUMP_BURSTS[j], 0.13F, 0, 15});
  }
  if (a.cycles < c && c < FILMED_COUNT_LIMIT) {
    f.request(capture::ScreenshotRequest{frame_path(f.script.out_dir, fmt::format("return-sleep-{}", c))});
    screenshot = true;
  }
  if (view->result) {
    base::logger(LOG_TARGET)->info("CAT_RETURN_COMPLETE cycles={} jumps={} BUS_ONLY=1", c, j);
  } else {
    f.poll_again(RETURN_POLL, action::CatReturnCheck{c, j, p});
  }
  // One capture a frame: a frame of another step due now waits for the next.
  if (screenshot) f.end_frame();
}

}  // namespace pel::gates
