// The App's side of the wave planner and of the lesson step machine: what
// the planner's buttons do to the App and the match, the planner screen in
// the frame, the lesson's step in the frame, what the coach points at and
// the coach itself. The rules themselves live in ui/wave_planner,
// ui/campaign_lessons and ui/lesson_overlay.
#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "data/localization.hpp"
#include "sim/order.hpp"
#include "ui/lesson_overlay.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using data::ui_text::operator""_ru;

constexpr std::string_view NO_QUEUE_ROOM = "В очереди нет места"_ru;
constexpr std::string_view NOT_ENOUGH_COINS = "Не хватает монет"_ru;
constexpr std::uint8_t TOAST_WARNING = 1;
// Squads a side may have paid for and waiting at once.
constexpr std::size_t MAX_WAITING_SQUADS = 3;
// Lessons up to this level teach the battle before the planner.
constexpr std::uint8_t PLANNER_LOCKED_UP_TO = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Planner

bool App::planner_action(const UiAction& action, OrderSource source) {
  const UiActionId id = action.id;
  // Both actions open the planner; WaveQueue opens it on its queue tab.
  const bool opens = id == UiActionId::WaveOpen || id == UiActionId::WaveQueue;
  const bool locked = match.lesson && match.lesson->level <= PLANNER_LOCKED_UP_TO;
  // In lessons up to level 5 these actions do nothing, yet they are reported as handled.
  if (locked && (opens || id == UiActionId::WaveLaunch || id == UiActionId::WaveCard)) return true;
  // The clamp keeps the index into the view's per-side arrays at 0 or 1; the commands still carry
  // the raw local_side.
  std::uint8_t side = std::min<std::uint8_t>(match.local_side, 1);

  if (opens && menus.screen == MenuScreen::Closed) {
    const std::optional<sim::SimView>& view = match.views.view;
    // Opening needs a running match whose view is past its countdown and has no result; otherwise
    // the press is absorbed.
    if (!match.running || !view || view->countdown > 0 || view->result) return true;
    menus.planner.load(view->wave_queues[side], process.settings.formation, id == UiActionId::WaveQueue);
    menus.screen = MenuScreen::Waves;
    screen_changed();
    return true;
  }
  // From the battle screen, launching sends the saved formation directly, without opening the
  // planner.
  if (id == UiActionId::WaveLaunch && menus.screen == MenuScreen::Closed && match.running) {
    launch_saved_formation(source);
    return true;
  }
  // The remaining actions belong to the planner only while its screen is shown; otherwise they are
  // reported unhandled.
  if (menus.screen != MenuScreen::Waves) return false;

  switch (id) {
    // These close the planner without saving the draft.
    case UiActionId::MenuToggle: case UiActionId::MenuBack: case UiActionId::WaveClose:
      menus.screen = MenuScreen::Closed;
      screen_changed();
      return true;
    case UiActionId::WaveConfirm:
      // Saving is free; the coins go only when the card is launched.
      if (menus.planner.can_save(process.settings.formation)) {
        process.settings.formation = menus.planner.draft;
        save_settings(process.settings);
        menus.screen = MenuScreen::Closed;
        screen_changed();
      }
      return true;
    case UiActionId::WaveCancel:
      // Cancelling works only on the queue tab and only for a queued wave that still exists; it
      // sends a Plan with no new orders and the one to cancel.
      if (menus.planner.queue_tab && match.views.view && queued_wave_exists(match.local_side, action.order, *match.views.view)) {
        dispatch_commands({SimCommand{SimCommand::Plan{match.local_side, {}, {action.order}}, source}});
      }
      return true;
    default:
      // Any other action edits the planner's draft.
      menus.planner.apply_action(action);
      return true;
  }
}

void App::launch_saved_formation(OrderSource source) {
  const std::optional<sim::SimView>& view = match.views.view;
  // Refusals return quietly, except a full queue or too few coins, which show a warning toast.
  if (!view || view->countdown > 0 || view->result) return;
  const std::vector<data::WaveOrder>& formation = process.settings.formation;
  if (!sim::validate_wave_plan(formation, {})) return;
  std::uint8_t side = std::min<std::uint8_t>(match.local_side, 1);
  // Example: two squads waiting and a two-squad formation make four, above three, so the launch is
  // refused.
  if (view->wave_queues[side].size() + formation.size() > MAX_WAITING_SQUADS) {
    menus.hud.show_toast(NO_QUEUE_ROOM, TOAST_WARNING);
    return;
  }
  // The cost takes the side's unit discounts into account.
  if (view->coins[side] < ui::launch_cost(formation, view->unit_discounts[side])) {
    menus.hud.show_toast(NOT_ENOUGH_COINS, TOAST_WARNING);
    return;
  }
  // A Plan carrying the whole formation and no cancellations.
  dispatch_commands({SimCommand{SimCommand::Plan{match.local_side, formation, {}}, source}});
}

void App::draw_planner(render::FlatBatch& batch) {
  // Drawn only on the planner screen with a view, and with the lesson's step hint during a lesson.
  if (menus.screen != MenuScreen::Waves || !match.views.view) return;
  std::vector<render::PixelRect> blocked;
  for (const Rect& r : process.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
  std::optional<std::string_view> hint;
  if (match.lesson) hint = match.lesson->step_hint();
  ui::draw_wave_planner(menus.hud.buttons, batch, menus.planner, *match.views.view, std::min<std::uint8_t>(match.local_side, 1),
                        static_cast<float>(process.layout.play_width()), static_cast<float>(process.layout.height), blocked,
                        process.settings.formation, hint);
}

// ---------------------------------------------------------------------------
// Lessons

void App::draw_lesson_coach(render::FlatBatch& batch) {
  // The coach is drawn only on a battle screen during a lesson that has a view.
  if (!data::is_battle_screen(menus.screen) || !match.lesson || !match.views.view) return;
  const float w = static_cast<float>(process.layout.play_width());
  const float H = static_cast<float>(process.layout.height);
  std::vector<render::PixelRect> blocked;
  for (const Rect& r : process.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
  ui::CoachFrame coach;
  coach.W = w;
  coach.H = H;
  coach.blocked = blocked;
  coach.focus = current_lesson_focus(*this);
  // Only a CoachPoint focus needs a pixel position; other kinds of focus are passed on as they
  // are.
  if (const auto* point = coach.focus ? std::get_if<data::CoachPoint>(&*coach.focus) : nullptr) {
    // The point lies on the table top.
    coach.point = presentation->screen_pixel({static_cast<float>(point->x), static_cast<float>(point->y), 0.0F}, w, H);
  }
  coach.planner_shown = menus.screen == MenuScreen::Waves;
  ui::draw_lesson_overlay(menus.hud.buttons, batch, *match.lesson, *match.views.view, coach);
}

// Collects the planner, selection and armed-mode facts that the lesson's UI steps and focus test.
ui::LessonUiState App::lesson_ui_state() const {
  ui::LessonUiState ui;
  ui.draft = menus.planner.draft;
  ui.saved = process.settings.formation;
  ui.slot_selected = match.slot_selected;
  ui.selected_slot = match.selected_slot;
  ui.planner_open = menus.screen == MenuScreen::Waves;
  ui.queue_tab = menus.planner.queue_tab;
  ui.rally_armed = match.rally_mode;
  ui.aim_armed = match.sling_aim;
  return ui;
}

bool App::advance_lesson() {
  // A decided match or a screen that is not a battle screen never advances the lesson.
  if (!match.lesson || !match.views.view || match.views.view->result || !data::is_battle_screen(menus.screen)) return false;
  bool moved = match.lesson->advance_from_match(*match.views.view);
  // The UI state is checked only when the match view moved no step.
  if (!moved) moved = match.lesson->advance_ui_step(lesson_ui_state());
  if (!moved) return false;
  // The next step starts from the plain battle view.
  match.slot_selected = false;
  match.pending_build_kind = ui::NO_BUILD_KIND;
  match.build_menu_open = false;
  // sync_pause runs after the step and the selection have changed.
  sync_pause();
  return true;
}

ui::LessonFocus current_lesson_focus(const App& app) {
  if (!data::is_battle_screen(app.menus.screen) || !app.match.lesson || !app.match.views.view || app.match.views.view->result) return std::nullopt;
  // A read step points at nothing, and neither does a decided match or a screen that is not a
  // battle screen.
  if (app.match.lesson->is_read_step()) return std::nullopt;
  return ui::lesson_focus_target(*app.match.lesson, *app.match.views.view, app.lesson_ui_state());
}

}  // namespace pel::app
