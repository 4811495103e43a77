#include "gates/gate_runner.hpp"

#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/online_gate.hpp"
#include "gates/sling_gate.hpp"

namespace pel::gates {

namespace {

constexpr std::string_view LOG_TARGET = "pelmark::bus_gate";

// Synthetic pointer ids, so that a script's taps never pair with the
// player's own touches.
constexpr std::int64_t TAP_UI_POINTER = 900;
constexpr std::int64_t TAP_WORLD_POINTER = 100;
constexpr std::uint8_t PRESS = 0;
constexpr std::uint8_t RELEASE = 2;

constexpr float FOCUS_ZOOM = 3.8F;
constexpr float SHOT_ZOOM = 4.5F;
constexpr float FRESH_SHOT_SECONDS = 0.12F;
// The capture waits for the camera to settle on the shot.
constexpr float SHOT_CAPTURE_DELAY = 0.07F;
constexpr float CAT_ZOOM = 4.4F;
constexpr float MOTION_INTERVAL = 0.18F;
constexpr std::uint8_t MOTION_LAST_REPEAT = 38;  // frames 0..39
// A check that gives up quits once its "failed" frame is written.
constexpr float GIVE_UP_QUIT_AFTER = 0.5F;
constexpr float LEAVE_LAST_POLL = 0.25F;

// A play-area pixel as play-area coordinates (-1..1, y up).
std::array<float, 2> normalised(std::array<float, 2> px, std::array<float, 2> area) {
  return {2.0F * px[0] / area[0] - 1.0F, 1.0F - 2.0F * px[1] / area[1]};
}

void tap(GateFrame& f, std::int64_t id, std::array<float, 2> pos) {
  f.queue(app_command::Pointer{id, pos, PRESS});
  f.queue(app_command::Pointer{id, pos, RELEASE});
}

std::string_view winner_text(std::uint8_t winner) {
  switch (winner) {
    case 0:
      return "PLAYER";
    case 1:
      return "AI";
    default:
      return "DRAW";
  }
}

// --- Generic actions ----------------------------------------------------------

// The lobby's ready button: pressed once the lobby takes it (the peer
// checked) and not yet on; the script holds until the match runs, so that
// what follows is timed from the start of the match whenever the peer came.
// Not pressed when a step of this frame has queued commands (a check's own
// press among them): the lobby does not show the queued press yet, and a
// second one would take the ready back.
// A peer that never comes fails the run after the script's peer wait, with
// a line that says which player did not come and how far it got.
void ready_press(GateFrame& f, const GateStep& step, const action::Ui& a) {
  const SessionView lobby = f.host.session();
  if (lobby.running) {
    f.script.peer_wait_since.reset();
    return;
  }
  if (!f.script.peer_wait_since) f.script.peer_wait_since = f.now;
  if (!(f.now - *f.script.peer_wait_since < f.script.peer_wait)) {
    const std::string_view peer = lobby.host ? "гость" : "хозяин комнаты";
    const std::string_view where = !lobby.verified                   ? "не подключился"
                                   : !lobby.ready[(lobby.side + 1) & 1] ? "подключился, но не нажал «Готов»"
                                                                        : "готов, но матч не начался";
    f.fail(LOG_TARGET, fmt::format("GATE_FAILED: второй игрок ({}) {} за {:.0f} с ожидания", peer, where,
                                   f.script.peer_wait));
    return;
  }
  if (lobby.verified && lobby.ready_phase && !lobby.ready[lobby.side & 1] && !f.queued) {
    f.queue(app_command::Ui{a.action});
  }
  f.hold(step);
}

// The planner's buttons act only once the match plays: the App turns them
// down while its view shows the countdown, or no view yet. A step that
// presses one waits there for the match, holding the script, instead of
// trusting its time to fall after the countdown: a match that began a few
// frames late is still counting down when the time comes. With no view at
// all the match may never come, so that wait leaves the watchdog where it is.
bool waits_for_match(GateFrame& f, const GateStep& step, const data::UiAction& action) {
  using data::UiActionId;
  if (action.id != UiActionId::WaveOpen && action.id != UiActionId::WaveQueue && action.id != UiActionId::WaveLaunch) {
    return false;
  }
  const sim::SimView* view = f.view();
  if (view && (view->countdown <= 0 || view->result)) return false;
  f.hold(step, view != nullptr);
  return true;
}

void run_action(GateFrame& f, const GateStep& step, const action::Ui& a) {
  if (a.action.id == data::UiActionId::BluetoothReady || a.action.id == data::UiActionId::OnlineReady) {
    ready_press(f, step, a);
    return;
  }
  if (waits_for_match(f, step, a.action)) return;
  // A device or a room is picked from its list once the list is there, as
  // a player would; on a slow first frame the scan or the server has not
  // answered yet.
  const bool list_missing = (a.action.id == data::UiActionId::BluetoothPeer && f.host.session().devices == 0) ||
                            (a.action.id == data::UiActionId::OnlineRoom && f.host.session().rooms == 0);
  if (list_missing) {
    f.retry_next_frame(step);
    return;
  }
  f.queue(app_command::Ui{a.action});
}

void run_action(GateFrame& f, const GateStep&, const action::Event& a) { f.queue(a.command); }

void run_action(GateFrame& f, const GateStep& step, const action::TapUi& a) {
  if (waits_for_match(f, step, a.action)) return;
  std::span<const ui::UiButton> buttons = f.host.buttons();
  for (const ui::UiButton& b : buttons) {
    if (!(b.action == a.action)) continue;
    tap(f, TAP_UI_POINTER, normalised({b.x + b.w * 0.5F, b.y + b.h * 0.5F}, f.host.play_area()));
    // The buttons are those of the last frame: a further tap waits for the
    // frame that shows what this one opened.
    f.end_frame();
    return;
  }
  base::logger(LOG_TARGET)->error("GATE_FAILED: кнопка {} отсутствует на экране", data::to_string(a.action));
}

void run_action(GateFrame& f, const GateStep&, const action::Pointer& a) {
  std::array<float, 4> r = f.host.library_rect(a.anchor);
  std::array<float, 2> px{r[0] + a.pos[0] * r[2], r[1] + a.pos[1] * r[3]};
  f.queue(app_command::Pointer{a.id, normalised(px, f.host.play_area()), a.phase});
}

void run_action(GateFrame& f, const GateStep&, const action::Capture& a) {
  f.request_frame(a.name);
  f.end_frame();
}

void run_action(GateFrame& f, const GateStep&, const action::Camera& a) {
  f.queue(camera_command(f.host, a.target, a.zoom));
}

void run_action(GateFrame& f, const GateStep&, const action::TapWorld& a) {
  tap(f, TAP_WORLD_POINTER, f.host.project(a.point));
}

void run_action(GateFrame& f, const GateStep& step, const action::FocusUnit&) {
  const sim::SimView* view = f.view();
  if (!view) return;
  for (const sim::UnitView& u : view->units) {
    if (!u.attack_target) continue;
    for (const sim::UnitView& target : view->units) {
      if (target.id != *u.attack_target) continue;
      std::array<float, 2> middle{static_cast<float>((u.pos[0] + target.pos[0]) * 0.5),
                                  static_cast<float>((u.pos[1] + target.pos[1]) * 0.5)};
      f.run_at_once({step.at, action::Camera{middle, FOCUS_ZOOM}});
      return;
    }
  }
}

void run_action(GateFrame& f, const GateStep& step, const action::CaptureOnShot& a) {
  if (const sim::SimView* view = f.view()) {
    for (const sim::ProjectileView& p : view->projectiles) {
      if (static_cast<std::uint8_t>(p.kind) != a.kind) continue;
      // One side's throw has one brick at a time, so it may already fly;
      // shots of towers come and go, so only a fresh one is the next.
      const bool one_throw = a.side != action::CaptureOnShot::ANY_SIDE;
      if (one_throw ? p.side != a.side : !(p.age < FRESH_SHOT_SECONDS)) continue;
      // The camera first, at once; the capture once it has moved.
      f.run_at_once({f.now + SHOT_CAPTURE_DELAY, action::Capture{a.name}});
      f.run_at_once({f.now, action::Camera{{p.pos[0], p.pos[1]}, SHOT_ZOOM}});
      return;
    }
  }
  // A watch left over from a throw that never left must not take the camera
  // at someone else's shot later.
  if (a.until && !(f.now < *a.until)) return;
  f.retry_next_frame(step);
}

void run_action(GateFrame& f, const GateStep&, const action::MotionPreview& a) {
  if (const sim::SimView* view = f.view()) {
    std::array<float, 2> cat{static_cast<float>(view->cat.position[0]), static_cast<float>(view->cat.position[1])};
    f.queue(camera_command(f.host, cat, CAT_ZOOM));
    f.request(capture::StateRequest{});
    f.request(capture::ScreenshotRequest{frame_path(f.script.out_dir, fmt::format("motion-{:02}", a.frame))});
  }
  if (a.frame <= MOTION_LAST_REPEAT) {
    f.append(MOTION_INTERVAL, action::MotionPreview{static_cast<std::uint8_t>(a.frame + 1)});
  }
  // One picture a frame: a capture due later in this frame would be refused
  // while this one is armed, so it waits for the next.
  if (f.view()) f.end_frame();
}

void run_action(GateFrame& f, const GateStep&, const action::Burst& a) {
  f.request_frame(fmt::format("{}-{:02}", a.name, a.index));
  if (a.index < a.count) {
    f.append(a.interval, action::Burst{a.name, a.interval, static_cast<std::uint8_t>(a.index + 1), a.count});
  }
  f.end_frame();
}

void run_action(GateFrame& f, const GateStep& step, const action::Finish&) {
  const sim::SimView* view = f.view();
  if (!view || !view->result) {
    f.retry_next_frame(step);
    return;
  }
  base::logger(LOG_TARGET)->info(
      "BUSTEST_RESULT winner={} t={:.0f}s lives=({}/{}) coins=({:.0f}/{:.0f}) leaked=({}/{}) BUS_ONLY=1",
      winner_text(view->result->first), view->t, unsigned{view->lives[0]}, unsigned{view->lives[1]},
      view->coins[0], view->coins[1], view->leaked[0], view->leaked[1]);
  f.script.finished = true;
  f.request_frame("result");
  f.end_frame();
}

void run_action(GateFrame& f, const GateStep& step, const action::LeaveLast& a) {
  if (f.networked_match_gone() || !(f.now < a.deadline)) {
    f.queue(app_command::Quit{});
    return;
  }
  f.poll_again(LEAVE_LAST_POLL, step.action);
}

void run_action(GateFrame& f, const GateStep&, const action::OnlineCheck& a) { online_check(f, a); }
void run_action(GateFrame& f, const GateStep&, const action::SlingCheck& a) { run_sling_check(f, a); }

}  // namespace

// --- GateFrame -----------------------------------------------------------------

void GateFrame::retry_next_frame(GateStep step) {
  script.steps.insert(script.steps.begin() + static_cast<std::ptrdiff_t>(i), std::move(step));
  ++i;
}

void GateFrame::hold(GateStep step, bool watchdog_too) {
  const float waited = now - step.at;
  if (waited > 0.0F) {
    for (GateStep& later : script.steps) {
      if (later.at > step.at) later.at += waited;
    }
    std::optional<float> watchdog = host.exit_after();
    if (watchdog && watchdog_too) host.set_exit_after(*watchdog + waited);
    step.at = now;
  }
  retry_next_frame(std::move(step));
}

void GateFrame::run_at_once(GateStep step) {
  script.steps.insert(script.steps.begin() + static_cast<std::ptrdiff_t>(i), std::move(step));
}

void GateFrame::poll_again(float d, GateAction action) { append(d, std::move(action)); }

void GateFrame::append(float offset, GateAction action) { script.steps.push_back({now + offset, std::move(action)}); }

void GateFrame::queue(AppCommand command) {
  host.push_command(std::move(command));
  queued = true;
}

void GateFrame::request(capture::BusRequest r) { host.push_bus_request(std::move(r)); }

void GateFrame::request_frame(std::string_view name) {
  request(capture::StateRequest{});
  request(capture::UiListRequest{});
  request(capture::ScreenshotRequest{frame_path(script.out_dir, name)});
}

void GateFrame::fail(std::string_view log_target, const std::string& line) {
  base::logger(log_target)->error("{}", line);
  request(capture::ScreenshotRequest{frame_path(script.out_dir, "failed")});
  script.finished = true;
  end_frame();
}

void GateFrame::give_up(std::string_view log_target, const std::string& line) {
  base::logger(log_target)->error("{}", line);
  append(0.0F, action::Capture{"failed"});
  append(GIVE_UP_QUIT_AFTER, action::Event{app_command::Quit{}});
}

// --- Runner --------------------------------------------------------------------

void run_gate(GateHost& host, std::optional<GateScript>& script) {
  if (!script || script->finished) return;
  GateFrame frame(host, *script, host.clock());
  std::vector<GateStep>& steps = script->steps;
  while (!frame.ended && frame.i < steps.size()) {
    // A step whose time is not a number is due.
    if (steps[frame.i].at > frame.now) {
      ++frame.i;
      continue;
    }
    GateStep step = std::move(steps[frame.i]);
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(frame.i));
    std::visit([&](const auto& a) { run_action(frame, step, a); }, step.action);
  }
  if (!host.exit_after()) host.set_exit_after(SCRIPTED_RUN_LIMIT);
}

app_command::PanZoom camera_command(const GateHost& host, std::array<float, 2> target, float zoom) {
  std::array<float, 2> pan = host.pan_target();
  float z0 = host.zoom_target();
  std::array<float, 2> a = host.project({0.0F, 0.0F, 0.0F});
  std::array<float, 2> b = host.project({pan[0] - target[0], pan[1] - target[1], 0.0F});
  // The camera raises the factor to this power again, so its zoom target
  // lands on `zoom`.
  float factor = std::pow(zoom / z0, 1.0F / (1.12F - 0.04F * (z0 - 1.0F)));
  return {{b[0] - a[0], b[1] - a[1]}, a, factor};
}

}  // namespace pel::gates
