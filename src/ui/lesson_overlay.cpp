/*
 * Draws the lesson coach over a campaign battle and builds the coach's texts. draw_lesson_overlay
 * chooses one form per frame: the result panel once the match has a result, the read card for a
 * reading step, or else a coaching strip under the HUD bar plus highlights on the buttons the step
 * points at. The full-screen forms clear the button list and add their own buttons. The strip and
 * the highlights keep the screen's buttons, and focus_targets finds its targets among them, so a
 * highlight appears only for a button already in the list. coach_line picks the strip's text by a
 * fixed priority from the lesson and the battle view.
 */
#include "ui/lesson_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "data/campaign_levels.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/hud_layout.hpp"
#include "ui/localization.hpp"
#include "ui/text_wrap.hpp"

namespace pel::ui {

namespace {

using namespace data::ui_text;
using data::GoalKind;
using data::UnitKind;
using render::FlatBatch;

constexpr Rgba STRIP{0.035f, 0.15f, 0.2f, 0.88f};
constexpr Rgba TAG{0.035f, 0.15f, 0.2f, 0.9f};

constexpr float RESULT_PANEL_LIMIT = 430.0f;  // units
constexpr float READ_CARD_LIMIT = 470.0f;     // units

constexpr std::string_view LEVEL_WON = "Уровень пройден!"_ru;
constexpr std::string_view LEVEL_LOST = "Попробуем ещё раз"_ru;
constexpr std::string_view STARS_LINE = "Звёзды: {} / 3"_ru;
constexpr std::string_view WON_BODY =
    "Твоя победа сохранена на устройстве. Можно вернуться к этому столу и улучшить результат."_ru;
constexpr std::string_view LOST_BODY =
    "Попробуй другое сочетание игрушек и места башен. Уже заработанные звёзды остаются с тобой."_ru;
constexpr std::string_view TO_LEVELS = "К уровням"_ru;
constexpr std::string_view REPLAY = "Повторить уровень"_ru;
constexpr std::string_view HEADER = "Урок {} • шаг {} / {}"_ru;
constexpr std::string_view READ_ON = "Понятно, продолжим"_ru;
constexpr std::string_view COINS_MISSING = "Нужно ещё {} монет. Подожди: доход поступает автоматически."_ru;
constexpr std::string_view ASSEMBLING = "Идёт сборка башни. После неё появится подсветка действия."_ru;
constexpr std::string_view FIRST_KILL = "Твоя пушка остановила игрушку! Посмотри, где сработала защита."_ru;
constexpr std::string_view GATE_WARNING = "Защити свои ворота! Подкрепи оборону и останови прорыв."_ru;
constexpr std::string_view BATTLE_TIP = "Пройди к воротам соперника. {}"_ru;
constexpr std::string_view TAG_EARLIER = "А · раньше"_ru;
constexpr std::string_view TAG_GATE = "Б · у ворот"_ru;

constexpr std::string_view COVER_ROAD = "Прикрой путь пушкой."_ru;
constexpr std::string_view TANK_FIRST = "Отправь танк перед своими снайперами."_ru;

// The panel of a full-screen form: the band the blocked rectangles leave,
// at most `limit` high, centred in it; the battle dimmed behind.
PixelRect full_screen_panel(FlatBatch& batch, float W, float H, float s, std::span<const PixelRect> blocked,
                            float limit) {
  // Example with s = 1: a free band from 40 to 840 and a limit of 430 give a 430-high panel at y
  // 225, centred in the 800 of room. Room is kept at least 1, so a fully blocked screen still
  // yields a panel.
  const FreeBand band = free_band(H, s, blocked);
  const float room = std::fmax(band.bottom - band.top, 1.0f);
  const float h = std::fmin(room, limit);
  const PixelRect panel{8 * s, band.top + (room - h) / 2, W - 16 * s, h};
  dim_screen(batch, W, H, DIMMING);
  batch.panel(panel.x, panel.y, panel.w, panel.h, 28 * s, W, H, PANEL);
  return panel;
}

PixelRect content_of(const PixelRect& panel, float s) {
  // Padding scales with s but never drops below 8 pixels. button_height likewise never drops below
  // 44.
  const float p = std::fmax(12 * s, 8.0f);
  return {panel.x + p, panel.y + p, panel.w - 2 * p, panel.h - 2 * p};
}

float button_height(float s) { return std::fmax(48 * s, 44.0f); }

void result_panel(ButtonList& buttons, FlatBatch& batch, const data::CampaignLevel& row, const sim::SimView& view,
                  const CoachFrame& f, float s) {
  buttons.clear();
  // The match counts as won only when the result's first value is 0.
  const bool won = view.result && view.result->first == 0;
  const PixelRect c = content_of(full_screen_panel(batch, f.W, f.H, s, f.blocked, RESULT_PANEL_LIMIT * s), s);
  card(buttons, batch, {c.x, c.y, c.w, s}, f.W, f.H, won ? LEVEL_WON : LEVEL_LOST, row.title, NO_ACTION,
       NO_ACTION);
  fitted_label(batch, stars_line(view), 4 * s, {c.x, c.y + 86 * s, c.w, 42 * s}, f.W, f.H, GOLD);
  fit_wrapped_text(batch, won ? WON_BODY : LOST_BODY, {c.x + 8 * s, c.y + 150 * s, c.w - 16 * s, 100 * s}, f.W, f.H,
                   s);
  // The way the player most likely wants is the upper, highlighted one.
  const float B = button_height(s);
  const PixelRect lower{c.x, c.y + c.h - B, c.w, B};
  // The upper button is 48s tall and ends 12s above the lower one. A win puts TO_LEVELS on top and
  // a loss puts REPLAY there.
  const PixelRect upper{c.x, lower.y - 60 * s, c.w, 48 * s};
  const UiAction open = act(UiActionId::CampaignOpen);
  const UiAction replay = act(UiActionId::CampaignStart);
  labelled_button(buttons, batch, won ? open : replay, upper, f.W, f.H, won ? TO_LEVELS : REPLAY, true, true);
  labelled_button(buttons, batch, won ? replay : open, lower, f.W, f.H, won ? REPLAY : TO_LEVELS, false, true);
}

void read_card(ButtonList& buttons, FlatBatch& batch, const LessonState& lesson, const CoachFrame& f, float s) {
  buttons.clear();
  const data::Lesson& step = lesson.current_step();
  const PixelRect c = content_of(full_screen_panel(batch, f.W, f.H, s, f.blocked, READ_CARD_LIMIT * s), s);
  card(buttons, batch, {c.x, c.y, c.w, s}, f.W, f.H, step.title, lesson_header(lesson), NO_ACTION, NO_ACTION);
  const float B = button_height(s);
  // A square menu button sits in the card's top-right corner, as tall as the bottom button.
  menu_button(buttons, batch, f.W, f.H, {c.x + c.w - B, c.y, B, B});
  const float button_top = c.y + c.h - B;
  // The body runs from 84s below the content's top to 20s above the button, and is at least 1 high
  // on cramped screens.
  fit_wrapped_text(batch, step.body,
                   {c.x + 12 * s, c.y + 84 * s, c.w - 24 * s, std::fmax(button_top - c.y - 104 * s, 1.0f)}, f.W,
                   f.H, s);
  labelled_button(buttons, batch, act(UiActionId::TutorialNext), {c.x, button_top, c.w, B}, f.W, f.H, READ_ON, true,
                  true);
}

void strip(FlatBatch& batch, const LessonState& lesson, const sim::SimView& view, const CoachFrame& f, float s) {
  // Uses the same blocked-aware HUD layout as the battle, so the strip starts 8s below the bar
  // however far the bar grew.
  const HudLayout layout = HudLayout::for_width(f.W).avoid_blocked(f.blocked);
  const float top = layout.bar.y + layout.bar.h + 8 * s;
  batch.panel(66 * s, top, f.W - 80 * s, 96 * s, 18 * s, f.W, f.H, STRIP);
  fitted_label(batch, lesson_header(lesson), 1.4f * s, {78 * s, top + 9 * s, f.W - 104 * s, 17 * s}, f.W, f.H, GOLD);
  fit_wrapped_text(batch, coach_line(lesson, view), {78 * s, top + 33 * s, f.W - 104 * s, 52 * s}, f.W, f.H, s);
}

// A ring (or, about a wide button, a rounded frame) pulsing with the match
// clock, so it stands still while the match does, and a gold arrow above.
void highlight(ButtonList& buttons, FlatBatch& batch, const sim::SimView& view, const CoachFrame& f, float s) {
  const std::vector<FocusTarget> targets = focus_targets(buttons, f.focus, f.point, s);
  if (targets.empty()) return;
  // The pulse follows the match time view.t. Alpha swings between 0.5 and 0.9 while play runs and
  // freezes when play stops.
  const float a = 0.7f + 0.2f * std::sin(4.0f * static_cast<float>(view.t));
  const Rgba outer = with_alpha(GOLD, 0.16f * a);
  const Rgba inner{1.0f, 0.83f, 0.37f, a};
  for (const FocusTarget& t : targets) {
    const PixelRect& b = t.rect;
    // The centre is kept 30s from each screen edge. The fmax keeps the clamp's range valid on
    // screens narrower than 60s.
    const float cx = std::clamp(b.x + b.w / 2, 30 * s, std::fmax(f.W - 30 * s, 30 * s));
    const float cy = std::clamp(b.y + b.h / 2, 30 * s, std::fmax(f.H - 30 * s, 30 * s));
    // The radius is half the button's longer side plus 6s, capped at 44s.
    const float r = std::fmin(std::fmax(b.w, b.h) / 2 + 6 * s, 44 * s);
    // A button more than 1.6 times as wide as it is tall gets two rounded frames around it instead
    // of rings.
    if (b.w > 1.6f * b.h) {
      batch.rounded_frame(b.x - 4 * s, b.y - 4 * s, b.w + 8 * s, b.h + 8 * s, 20 * s, 8 * s, f.W, f.H, outer);
      batch.rounded_frame(b.x - 2 * s, b.y - 2 * s, b.w + 4 * s, b.h + 4 * s, 18 * s, 2 * s, f.W, f.H, inner);
    } else {
      batch.annulus(cx, cy, r + 2 * s, 8 * s, f.W, f.H, outer);
      batch.annulus(cx, cy, r, 2.5f * s, f.W, f.H, inner);
    }
    // Three capsules form a downward arrow whose tip ends 10s above the ring.
    const float tip = cy - r - 10 * s;
    batch.capsule(cx, tip - 12 * s, cx, tip, 3 * s, f.W, f.H, GOLD);
    batch.capsule(cx - 5 * s, tip - 6 * s, cx, tip, 3 * s, f.W, f.H, GOLD);
    batch.capsule(cx + 5 * s, tip - 6 * s, cx, tip, 3 * s, f.W, f.H, GOLD);
    if (t.tag.empty()) continue;
    // The tag stands on the outer side of the ring.
    const float tag_w = 106 * s;
    // Example with W 800 and s 1: a ring at cx 100 with r 30 puts the tag at -44, and the clamp
    // pulls it to 8.
    float x = cx < f.W / 2 ? cx - r - 8 * s - tag_w : cx + r + 8 * s;
    x = std::clamp(x, 8 * s, std::fmax(f.W - tag_w - 8 * s, 8 * s));
    const float y = cy - 14 * s;
    batch.panel(x, y, tag_w, 28 * s, 12 * s, f.W, f.H, TAG);
    fitted_label(batch, translate(t.tag), 1.5f * s, {x + 8 * s, y + 6 * s, 90 * s, 16 * s}, f.W, f.H, GOLD);
  }
}

const UiButton* first_with(std::span<const UiButton> buttons, const UiAction& action) {
  // Returns the first button with the action, or null when the screen drew none, in which case
  // that focus has no target.
  auto it = std::find_if(buttons.begin(), buttons.end(), [&](const UiButton& b) { return b.action == action; });
  return it == buttons.end() ? nullptr : &*it;
}

PixelRect rect_of(const UiButton& b) { return {b.x, b.y, b.w, b.h}; }

// An opponent's toy close to the player's gate.
bool enemy_at_gate(const sim::SimView& view) {
  // Looks only at side 1's units, measured against side 0's gate.
  return std::any_of(view.units.begin(), view.units.end(),
                     [](const sim::UnitView& u) { return u.side == 1 && sim::near_gate(0, u.progress); });
}

}  // namespace

// ---------------------------------------------------------------------------
// The forms

CoachForm draw_lesson_overlay(ButtonList& buttons, FlatBatch& batch, const LessonState& lesson,
                              const sim::SimView& view, const CoachFrame& frame) {
  const data::CampaignLevel* row = data::campaign_level(lesson.level);
  // A level with no campaign row stops the program.
  if (!row) base::fatal(fmt::format("урок уровня {}: уровни кампании 1..10", lesson.level));
  const float s = unit_of(frame.W);
  if (view.result) {
    result_panel(buttons, batch, *row, view, frame, s);
    return CoachForm::ResultPanel;
  }
  if (lesson.is_read_step()) {
    read_card(buttons, batch, lesson, frame, s);
    return CoachForm::ReadCard;
  }
  CoachForm form = CoachForm::FocusOnly;
  // While the planner is shown, the strip is left out and only the highlight is drawn.
  if (!frame.planner_shown) {
    strip(batch, lesson, view, frame, s);
    form = CoachForm::Strip;
  }
  highlight(buttons, batch, view, frame, s);
  return form;
}

// ---------------------------------------------------------------------------
// The coach's texts

std::string_view battle_counter_hint(std::uint8_t level, UnitKind kind) {
  // Up to a level threshold that differs by kind, the hint is the general one; later levels name a
  // counter. Snipers and anti-air always get the tank-first hint, and guards the cover-road one.
  // The final return covers values outside the listed kinds.
  switch (kind) {
    case UnitKind::Car: return level <= 2 ? COVER_ROAD : "Задержи пикап клеем и прикрой огнём."_ru;
    case UnitKind::Tank: return level <= 3 ? TANK_FIRST : "Поставь луч у дороги против танка."_ru;
    case UnitKind::Squad: return level <= 1 ? COVER_ROAD : "Поставь плевалку против группы."_ru;
    case UnitKind::Plane:
    case UnitKind::Helicopter: return level <= 3 ? COVER_ROAD : "Отправь зенитчика прикрыть отряд."_ru;
    case UnitKind::Sniper:
    case UnitKind::AntiAir: return TANK_FIRST;
    case UnitKind::Guard: return COVER_ROAD;
  }
  return COVER_ROAD;
}

std::string stars_line(const sim::SimView& view) {
  // The same rule the progress is stored by.
  return translate_template(current_language_id(), STARS_LINE, {std::to_string(campaign_stars(view))});
}

std::string lesson_header(const LessonState& lesson) {
  const std::size_t count = lesson.step_count();
  // The step is clamped to the last one, so a finished lesson of 5 steps still reads step 5 / 5.
  // With no steps it reads step 1 / 0.
  const std::size_t step = count == 0 ? 0 : std::min<std::size_t>(lesson.step, count - 1);
  return translate_template(current_language_id(), HEADER,
                            {std::to_string(lesson.level), std::to_string(step + 1), std::to_string(count)});
}

std::string coach_line(const LessonState& lesson, const sim::SimView& view) {
  const std::uint8_t language = current_language_id();
  const GoalKind goal = lesson.goal().kind;
  // The order of priority starts with the battle goal: a threat at the gate, then a counter for
  // the next squad. After that come the first-kill note while waiting, the kill-goal gate warning,
  // missing coins, tower assembly, and finally the step's own hint. A battle goal with no gate
  // threat and no next squad falls through to the rest.
  if (goal == GoalKind::Battle) {
    if (enemy_at_gate(view)) return std::string(translate(GATE_WARNING));
    if (std::optional<NextSquadStatus> next = next_squad_status(view)) {
      return translate_template(language, BATTLE_TIP, {translate(battle_counter_hint(lesson.level, next->kind))});
    }
  }
  if (lesson.wait_started) return std::string(translate(FIRST_KILL));
  // Before its first kill the cannon may let toys through: the hint to wait
  // for it would then be false, so the coach calls for defence instead.
  if (goal == GoalKind::Kill && enemy_at_gate(view)) return std::string(translate(GATE_WARNING));
  if (std::optional<std::uint64_t> missing = lesson.step_cost(view)) {
    return translate_template(language, COINS_MISSING, {std::to_string(*missing)});
  }
  if (lesson.tower_in_assembly(view)) return std::string(translate(ASSEMBLING));
  return std::string(translate(lesson.step_hint()));
}

// ---------------------------------------------------------------------------
// The focus targets

std::vector<FocusTarget> focus_targets(std::span<const UiButton> buttons, const LessonFocus& focus,
                                       std::optional<std::array<float, 2>> point, float s) {
  std::vector<FocusTarget> out;
  if (!focus) return out;
  // A single button gives one untagged target, and a choice gives up to two targets tagged
  // TAG_EARLIER and TAG_GATE. Any other focus falls back to a 44s square around the given point,
  // or to nothing when there is no point.
  if (const auto* b = std::get_if<data::CoachButton>(&*focus)) {
    if (const UiButton* found = first_with(buttons, b->action)) out.push_back({rect_of(*found), {}});
  } else if (const auto* c = std::get_if<data::CoachChoice>(&*focus)) {
    if (const UiButton* found = first_with(buttons, c->first)) out.push_back({rect_of(*found), TAG_EARLIER});
    if (const UiButton* found = first_with(buttons, c->second)) out.push_back({rect_of(*found), TAG_GATE});
  } else if (point) {
    out.push_back({{(*point)[0] - 22 * s, (*point)[1] - 22 * s, 44 * s, 44 * s}, {}});
  }
  return out;
}

}  // namespace pel::ui
