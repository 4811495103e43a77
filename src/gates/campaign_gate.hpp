#pragma once
// The campaign gate: an unattended run through the campaign, switched on by
// PEL_CAMPAIGN_GATE. Once a frame it looks at the App and, at most once a
// poll, acts as a player would: taps the campaign's buttons, follows the
// lesson coach step by step, plays the Battle steps with a small rule player
// and asks the command bus for named frames. It never judges: its verdict is
// the log (CAMPAIGN_LESSON, CAMPAIGN_MEASURE, CAMPAIGN_RESULT) and the
// frames, and a run ends only with the Quit it pushes (or the watchdog).
//
// Contents:
//   CampaignHost     what the gate reads of the App beyond the runner's host
//   CampaignGate     the gate's record, its environment and its frame
//   the battle player (campaign_player.cpp)
//   helpers          tap points, button look-up, the variables' readers
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/coach_target.hpp"
#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "gates/gate_host.hpp"
#include "sim/command.hpp"
#include "ui/campaign_lessons.hpp"

namespace pel::gates {

// ---------------------------------------------------------------------------
// CampaignHost

class CampaignHost : public GateHost {
 public:
  virtual data::MenuScreen screen() const = 0;
  // The lesson of the running campaign match; none in any other.
  virtual const ui::LessonState* lesson() const = 0;
  // What the coach points at now (current_lesson_focus).
  virtual ui::LessonFocus lesson_focus() const = 0;
  // The level the mission card shows.
  virtual std::uint8_t selected_level() const = 0;
  // Stars of a campaign level 1..10 in the saved progress.
  virtual std::uint8_t level_stars(std::uint8_t level) const = 0;
  // Play-area coordinates of the centre of a level's room on the house's
  // overview at its default view.
  virtual std::array<float, 2> room_center(std::uint8_t level) const = 0;
  // PEL_CAMPAIGN_TEST_RATE as the match reads it, read afresh: 1 to 6.
  virtual float test_rate() const = 0;
};

// ---------------------------------------------------------------------------
// CampaignGate

// The frames' folder when PEL_GATE_DIR is unset.
inline constexpr std::string_view CAMPAIGN_GATE_DIR = "works/runs/0.16.1/campaign";
inline constexpr float READ_SECONDS_MIN = 1.2F;
inline constexpr float READ_SECONDS_MAX = 120.0F;

// The coach's target as the gate remembers it: a button's action or a point
// on the table (never a choice: the gate has taken one of its two).
using LessonTarget = std::optional<data::CoachTarget>;

// The last logged forecast of the opponent's next squad.
struct PreviewKey {
  std::uint16_t wave = 0;
  std::uint8_t level = 0;
  std::uint8_t phase = 0;
  friend bool operator==(const PreviewKey&, const PreviewKey&) = default;
};

struct CampaignGate {
  static constexpr std::uint8_t NO_STEP = 0xFF;
  static constexpr std::uint8_t RESULT_HANDLED = 0xFE;

  std::string mode;
  std::string dir = std::string(CAMPAIGN_GATE_DIR);
  std::string capture_name;  // empty: no capture pending
  LessonTarget last_target;
  std::uint64_t battle_counter = 0;
  std::uint64_t choice = 0;  // which of a choice's two targets is taken
  std::optional<PreviewKey> preview_key;
  float next_action_at = 1.0F;  // App clock
  float capture_at = 0.0F;
  float read_seconds = READ_SECONDS_MIN;
  float battle_started_at = 0.0F;
  bool in_battle = false;  // set at the first match start, never cleared
  bool last_found = false;
  bool first_shot_logged = false;
  bool first_success_logged = false;
  bool sold = false;
  std::uint8_t last_step = NO_STEP;
  std::uint8_t last_level = 0;
  std::uint8_t phase = 0;
  std::uint8_t level = 1;

  // None unless PEL_CAMPAIGN_GATE is set (and valid UTF-8).
  static std::optional<CampaignGate> from_env();

  // One frame: the pending capture, the battle's observations, and at most
  // one poll's actions.
  void run_frame(CampaignHost& host);

  // The battle player: the next order of side 0 for the match `view`, or
  // none. Advances `counter` on every call past the countdown and result.
  static std::optional<sim::SimCommand::Body> advance(std::uint64_t& counter, const sim::SimView& view);

 private:
  // True when it asked for the picture.
  bool take_pending_capture(CampaignHost& host, float now);
  void observe_battle(CampaignHost& host, float now);
  void menu_phase(CampaignHost& host, float now);
  void battle_logic(CampaignHost& host, float now);
  void review(CampaignHost& host, float now);
  void lesson_run(CampaignHost& host, float now);
  // Taps a target already shown in a control frame; a covered button ends
  // the run.
  void act_on(CampaignHost& host, const data::CoachTarget& target);
  // Asks for a frame `at` from now; replaces a pending one.
  void request(std::string name, float now, float at);
  void log_measure(const CampaignHost& host, std::string_view event, float now, const std::string& details) const;
};

// ---------------------------------------------------------------------------
// Helpers

// The variables' texts (none when unset): the reading time in seconds
// (1.2..120), the start level (1..10) and the choice (0 or 1).
float read_seconds_from(std::optional<std::string_view> text);
std::uint8_t start_level_from(std::optional<std::string_view> text);
std::uint64_t choice_from(std::optional<std::string_view> text);
// Seconds between two polls at a test rate, the rate held to 1..6.
float poll_interval(float rate);

// The first button of `buttons` whose action is `action`.
std::optional<ui::UiButton> find_button(std::span<const ui::UiButton> buttons, const data::UiAction& action);
// The ASCII letters and digits of `text`, in order.
std::string ascii_alnum(std::string_view text);

// The play-area point to tap `action`'s button at, when its button is drawn
// and nothing covers its centre; a covered one is logged.
std::optional<std::array<float, 2>> campaign_tap_point(const CampaignHost& host, const data::UiAction& action);

}  // namespace pel::gates
