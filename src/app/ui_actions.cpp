// What the interface's actions and the player's pointers do to the App: the
// one place where a button changes screens, writes settings, drives the
// campaign and turns battle buttons into orders; and the press, drag and tap
// rules that make those actions out of raw pointers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/app.hpp"
#include "app/network_session.hpp"
#include "app/sling_pick.hpp"
#include "base/log.hpp"
#include "data/localization.hpp"
#include "sim/arena.hpp"
#include "sim/match/balance.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/orders/tactical_orders.hpp"
#include "sim/territory.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/localization.hpp"
#include "ui/menu_pages.hpp"
#include "ui/radial_menu.hpp"
#include "ui/wave_planner.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using namespace data::ui_text;

constexpr std::string_view WINDOW_TITLE_TEXT = "Пелмарки"_ru;
constexpr std::string_view NO_BROWSER = "Не удалось открыть браузер"_ru;
constexpr std::string_view REMATCH_OFFER = "Сыграем ещё? Подтвердите готовность вдвоём."_ru;
// The level passed to show_toast for the failed browser open.
constexpr std::uint8_t TOAST_WARNING = 1;
constexpr float CLICK_GAIN = 0.5F;
constexpr float ZOOM_IN = 1.4F;
// The reciprocal of ZOOM_IN: 1.4 × 0.71428573 ≈ 1, so a zoom in followed by a zoom out returns to
// the same scale.
constexpr float ZOOM_OUT = 0.71428573F;
// A button poke lands half the toy's radius toward negative x from its centre.
constexpr float TOY_POKE_SHIFT = 0.5F;

std::uint8_t id_of(UiActionId id) { return static_cast<std::uint8_t>(id); }

// An inclusive test on the enum's underlying values, so every range check below depends on the
// declaration order of UiActionId.
bool between(UiActionId id, UiActionId lo, UiActionId hi) {
  return id_of(id) >= id_of(lo) && id_of(id) <= id_of(hi);
}

bool is_slider(UiActionId id) { return between(id, UiActionId::SoundMaster, UiActionId::SoundVoices); }

// The lobby ids lie in two separate ranges; both go to the network's lobby_action.
bool is_lobby(UiActionId id) {
  return between(id, UiActionId::MenuBluetooth, UiActionId::OnlineCancel) ||
         between(id, UiActionId::BluetoothHost, UiActionId::BluetoothCancel);
}


// Actions the menu step takes; everything else is the battle family.
bool is_menu_action(UiActionId id) {
  // Every id that menu_action's settings cases handle must lie in one of these ranges or a lobby
  // range; otherwise menu_action returns false before reaching its case.
  switch (id) {
    case UiActionId::MenuToggle: case UiActionId::MenuResume: case UiActionId::MenuSettings:
    case UiActionId::MenuLanguage: case UiActionId::LanguageRu: case UiActionId::LanguageEn:
    case UiActionId::LanguageZh: case UiActionId::MenuBack: case UiActionId::MenuLeave:
    case UiActionId::MenuConfirmLeave: case UiActionId::ViewReset:
      return true;
    default:
      return is_lobby(id) || between(id, UiActionId::SettingsGame, UiActionId::SoundVoices);
  }
}

// The kind a squad button sends: the card whose button it is.
std::optional<sim::UnitKind> unit_of(UiActionId id) {
  // A linear search over the plan card kinds; a unit button that no card maps to sends nothing.
  for (sim::UnitKind k : ui::PLAN_CARD_KINDS)
    if (ui::unit_action(k) == id) return k;
  return std::nullopt;
}

// The lesson's current step asks the player to read.
bool reading_lesson(const App& app) { return app.match.lesson && app.match.lesson->is_read_step(); }

}  // namespace

bool sling_ready(std::uint8_t side, const sim::SimView& view) {
  if (side > 1) return false;
  // Needs the price in coins, a cooldown at or below zero, and a match without a result.
  return view.coins[side] >= sim::SLING_PRICE && view.sling_cd[side] <= 0 && !view.result;
}

bool rally_allowed_in_view(const sim::SimView& view, std::uint8_t side, std::array<double, 2> anchor, double radius,
                           std::array<double, 2> target) {
  // Only arena 0, which uses the built-in road, and campaign levels have a road; any higher arena
  // refuses every rally point.
  if (view.arena > sim::CAMPAIGN_LEVEL_COUNT) return false;
  sim::Path road = sim::Path::create(view.arena == 0 ? sim::builtin_road() : sim::field_of_level(view.arena).road);
  sim::Territory territory;
  // The territory is rebuilt from the view's sectors alone, so the check needs no running
  // simulation.
  territory.sectors = view.sectors;
  return sim::rally_point_allowed(road, territory, side, anchor, radius, target);
}

bool has_barracks_at(std::uint8_t side, bool slot_selected, std::uint8_t slot,
                     const std::vector<sim::TowerView>& towers) {
  if (!slot_selected) return false;
  return std::any_of(towers.begin(), towers.end(), [&](const sim::TowerView& t) {
    // A tower counts only when it is on this side, is a barracks, has build >= 1 and has positive
    // power.
    return t.slot == slot && t.side == side && t.kind == data::TowerKind::Barracks && t.build >= 1 && t.power > 0;
  });
}

// ---------------------------------------------------------------------------
// Actions

void App::screen_changed() {
  // A slider let go by a screen change keeps its value: it saves as a
  // release would.
  bool slider_held = menus.pressed_action && is_slider(menus.pressed_action->id);
  // The slider test runs before the reset, which would otherwise lose the id; pointer_up will no
  // longer find the press, so the save has to happen here.
  menus.pressed_action.reset();
  if (slider_held) save_settings(process.settings);
  // Touches and sling aiming from the old screen are dropped, and sync_pause runs last, once the
  // screen and aim are settled.
  process.gestures.clear();
  match.sling_aim = false;
  sync_pause();
}

namespace {

// Every screen switch made through this helper gets the slider save and the gesture reset of
// screen_changed.
void change_screen(App& app, MenuScreen next) {
  app.menus.screen = next;
  app.screen_changed();
}

MenuScreen in_match_or_home(const App& app) { return app.match.running ? MenuScreen::Pause : MenuScreen::Home; }

// A rematch in a networked match or lobby goes back to the lobby.
bool rematch_in_lobby(App& app, UiActionId id) {
  // Only a restart during a networked link is handled here; everything else goes on down the
  // chain.
  if (id != UiActionId::MatchRestart || !app.net.link) return false;
  app.sound->stop_all();
  if (app.match.sim) {
    app.match.sim->stop();
    app.match.sim.reset();
  }
  app.net.paused = {false, false};
  app.match.running = false;
  app.match.views.clear();
  // The lobby that matches how the peers are linked.
  app.menus.screen = app.net.online ? MenuScreen::Online : MenuScreen::Bluetooth;
  app.net.show_status(REMATCH_OFFER);
  // The local side doubles as an index and is clamped to 1; the peer then receives a Ready(false)
  // packet, so both players must confirm again.
  app.net.ready[std::min<std::uint8_t>(app.match.local_side, 1)] = false;
  AppSessionHost host(app);
  link::send_to_peer(app.net, host, link::Packet{link::Packet::Ready{app.net.session, false}});
  app.screen_changed();
  return true;
}

// Opening the encyclopedia, and every action while it shows.
bool library_action(App& app, const UiAction& action) {
  const UiActionId id = action.id;
  MenuState& menus = app.menus;
  if (id == UiActionId::LibraryOpen && menus.screen != MenuScreen::Library) {
    // LibraryOpen from any screen other than Home, Closed or Pause is swallowed and does nothing.
    if (menus.screen != MenuScreen::Home && menus.screen != MenuScreen::Closed && menus.screen != MenuScreen::Pause) {
      return true;
    }
    // The library records the screen it came from, which LibraryClose and the back keys return to.
    menus.library.open_from(menus.screen);
    change_screen(app, MenuScreen::Library);
    return true;
  }
  if (menus.screen != MenuScreen::Library) return false;
  // The back keys leave an entry page for its contents first.
  bool back = id == UiActionId::MenuToggle || id == UiActionId::MenuBack;
  if (back && menus.library.entry_open) {
    menus.library.apply_action(UiAction::plain(UiActionId::LibraryContents));
  } else if (back || id == UiActionId::LibraryClose) {
    change_screen(app, menus.library.return_screen);
  } else {
    // Every other action while the library shows goes to the library, so none of them reaches the
    // menus or the battle.
    menus.library.apply_action(action);
  }
  return true;
}

// The menu key: one step back from each screen.
void menu_toggle(App& app, OrderSource source) {
  switch (app.menus.screen) {
    case MenuScreen::Closed:
      // The round menu closes under the pause: left open it would wait
      // behind the pause card and be there again on resume.
      app.match.build_menu_open = false;
      app.match.slot_selected = false;
      app.match.pending_build_kind = ui::NO_BUILD_KIND;
      change_screen(app, MenuScreen::Pause);
      break;
    case MenuScreen::Pause: change_screen(app, MenuScreen::Closed); break;
    // Settings and Leave go to the pause card in a running match and to Home otherwise.
    case MenuScreen::Settings: case MenuScreen::Leave: change_screen(app, in_match_or_home(app)); break;
    // previous_screen is the screen recorded when MenuLanguage opened this one.
    case MenuScreen::Language: change_screen(app, app.menus.previous_screen); break;
    case MenuScreen::Campaign: change_screen(app, MenuScreen::Home); break;
    // The mission card returns through CampaignOpen, which also reselects the level and may start
    // a house walk.
    case MenuScreen::Mission: app.campaign_action(UiAction::plain(UiActionId::CampaignOpen), source); break;
    case MenuScreen::Bluetooth: case MenuScreen::Devices: case MenuScreen::Online: case MenuScreen::OnlineCode:
    case MenuScreen::OnlineRooms:
      // The network session is closed before the lobby screens are left.
      app.network->close(app);
      change_screen(app, MenuScreen::Home);
      break;
    case MenuScreen::Home: case MenuScreen::Library: case MenuScreen::Waves: break;
  }
}

// A language chosen on its screen: the glyphs, the commentators and the
// window's title follow.
void choose_language(App& app, UiActionId id) {
  if (app.menus.screen != MenuScreen::Language) return;
  Settings& settings = app.process.settings;
  // The language index is the button's offset from LanguageRu, so the language buttons must follow
  // LanguageRu in the same order as data::Language.
  auto lang = static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::LanguageRu));
  settings.language = static_cast<data::Language>(lang);
  ui::set_current_language(lang);
  app.presentation->hold_glyphs(settings.language);
  app.sound->apply_settings(settings);
  app.process.window_title = std::string(data::translate(settings.language, WINDOW_TITLE_TEXT));
  app.platform->set_window_title(app.process.window_title);
  save_settings(settings);
}

// The menu screens' buttons; false for an action of the battle family.
bool menu_action(App& app, const UiAction& action, OrderSource source) {
  const UiActionId id = action.id;
  // Returning false lets the battle family fall through to battle_action.
  if (!is_menu_action(id)) return false;
  MenuState& menus = app.menus;
  Settings& settings = app.process.settings;
  switch (id) {
    case UiActionId::MenuToggle: menu_toggle(app, source); return true;
    case UiActionId::MenuResume:
      if (app.match.running) change_screen(app, MenuScreen::Closed);
      return true;
    case UiActionId::MenuSettings: change_screen(app, MenuScreen::Settings); return true;
    case UiActionId::MenuLanguage:
      // previous_screen is left alone when Language is already showing, so a repeated press keeps
      // the real origin.
      if (menus.screen != MenuScreen::Language) menus.previous_screen = menus.screen;
      change_screen(app, MenuScreen::Language);
      return true;
    case UiActionId::LanguageRu: case UiActionId::LanguageEn: case UiActionId::LanguageZh:
      choose_language(app, id);
      return true;
    case UiActionId::MenuBack:
      // The settings are saved as they stand before the screen is left.
      save_settings(settings);
      change_screen(app, menus.screen == MenuScreen::Language ? menus.previous_screen : in_match_or_home(app));
      return true;
    case UiActionId::MenuLeave:
      if (app.match.running) change_screen(app, MenuScreen::Leave);
      return true;
    case UiActionId::MenuConfirmLeave:
      app.return_to_menu();
      // return_to_menu changes screens itself without change_screen, so the reset runs explicitly
      // here.
      app.screen_changed();
      return true;
    case UiActionId::SettingsGame: case UiActionId::SettingsVideo: case UiActionId::SettingsAudio:
    case UiActionId::SettingsPrivacy:
      // The tab is the offset from SettingsGame; PrivacyWebsite below acts only while this index
      // is 3.
      menus.settings_tab = static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::SettingsGame));
      return true;
    case UiActionId::PrivacyWebsite: {
      if (menus.screen != MenuScreen::Settings || menus.settings_tab != 3) return true;
      // No way to open it is a failure the player should hear of.
      bool opened = app.platform->open_privacy_page(settings.language);
      if (!opened) menus.hud.show_toast(NO_BROWSER, TOAST_WARNING);
      return true;
    }
    case UiActionId::DifficultyEasy: case UiActionId::DifficultyNormal: case UiActionId::DifficultyHard:
      // Offset from DifficultyEasy, so these buttons follow the order of data::Difficulty; the
      // same holds for Quality below.
      settings.difficulty = static_cast<data::Difficulty>(id_of(id) - id_of(UiActionId::DifficultyEasy));
      save_settings(settings);
      return true;
    case UiActionId::QualityAuto: case UiActionId::QualityLow: case UiActionId::QualityMedium:
    case UiActionId::QualityHigh:
      settings.quality = static_cast<Quality>(id_of(id) - id_of(UiActionId::QualityAuto));
      save_settings(settings);
      return true;
    case UiActionId::GyroToggle:
      settings.gyro = false;
      save_settings(settings);
      return true;
    case UiActionId::EnvironmentLocation:
      settings.network_location = !settings.network_location;
      // The platform hears of the new value before it is saved.
      app.platform->set_network_location(settings.network_location);
      save_settings(settings);
      return true;
    // On the Campaign screen campaign_action takes ViewReset first and frames the house map; every
    // other screen resets the battle view here.
    case UiActionId::ViewReset: app.presentation->reset_view(); return true;
    default:
      // Lobby ids go to the network; the slider ids end here doing nothing, since their values
      // arrive as Slider commands.
      if (is_lobby(id)) app.network->lobby_action(app, action, source);
      // The sliders act through their own command.
      return true;
  }
}

}  // namespace

// Each step takes the action or leaves it to the next; what no screen takes
// goes to the battle while it shows.
void App::apply_ui_action(const UiAction& action, OrderSource source) {
  // Ids at or past UI_ACTION_NONE are not actions and are dropped.
  if (id_of(action.id) >= data::UI_ACTION_NONE) return;
  if (rematch_in_lobby(*this, action.id)) return;
  if (campaign_action(action, source)) return;
  if (planner_action(action, source)) return;
  if (library_action(*this, action)) return;
  if (menu_action(*this, action, source)) return;
  // While a match runs, any open menu screen swallows battle actions; with no match running, they
  // pass, so MenuPlay works from Home.
  if (menus.screen != MenuScreen::Closed && match.running) return;
  battle_action(action, source);
}

void App::battle_action(const UiAction& action, OrderSource source) {
  const UiActionId id = action.id;
  // The restart button lights the play button's highlight.
  menus.hud.press_action(id == UiActionId::MatchRestart ? UiAction::plain(UiActionId::MenuPlay) : action);
  auto clear_selection = [&] {
    match.slot_selected = false;
    match.pending_build_kind = ui::NO_BUILD_KIND;
    match.build_menu_open = false;
  };
  switch (id) {
    case UiActionId::MenuPlay: case UiActionId::MatchRestart:
      start_match(menu_seed(), 0);
      return;
    case UiActionId::MenuExit:
      process.quit_requested = true;
      return;
    case UiActionId::MatchToMenu:
      return_to_menu();
      return;
    case UiActionId::UnitCar: case UiActionId::UnitSquad: case UiActionId::UnitSniper:
    case UiActionId::UnitAntiAir: case UiActionId::UnitTank: case UiActionId::UnitPlane:
    case UiActionId::UnitHelicopter:
      // A unit is always sent with OrderSource::System, whatever source the press came from.
      if (auto kind = unit_of(id)) push_command(SimCommand::Send{match.local_side, *kind}, OrderSource::System);
      return;
    case UiActionId::BuildToggle:
      match.build_menu_open = !match.build_menu_open;
      // Closing the build menu also drops any kind chosen in it.
      if (!match.build_menu_open) match.pending_build_kind = ui::NO_BUILD_KIND;
      match.slot_selected = false;
      return;
    case UiActionId::BuildCannon: case UiActionId::BuildSplash: case UiActionId::BuildGlue:
    case UiActionId::BuildBeam: case UiActionId::BuildBarracks: case UiActionId::BuildBank:
      // The build kind is the offset from BuildCannon, so the build buttons follow the order of
      // data::TowerKind.
      choose_build_kind(static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::BuildCannon)));
      return;
    case UiActionId::BuildCancel:
      match.sling_aim = false;
      match.rally_mode = false;
      clear_selection();
      return;
    case UiActionId::Slot: {
      std::uint8_t slot = action.small;
      // With no kind chosen, a tap selects the slot, unless a tower of the other side stands
      // there.
      if (match.pending_build_kind == ui::NO_BUILD_KIND) {
        if (match.views.view) {
          const std::vector<sim::TowerView>& towers = match.views.view->towers;
          bool theirs = std::any_of(towers.begin(), towers.end(), [&](const sim::TowerView& t) {
            return t.slot == slot && t.side != match.local_side;
          });
          if (theirs) return;
        }
        match.slot_selected = true;
        match.selected_slot = slot;
        match.build_menu_open = false;
        return;
      }
      if (match.sim) {
        // With a kind chosen, the tap builds; the selection clears even when no simulation is
        // running.
        push_command(SimCommand::Build{match.local_side, slot, static_cast<data::TowerKind>(match.pending_build_kind)}, source);
      }
      clear_selection();
      return;
    }
    case UiActionId::TowerUpgrade:
      if (match.slot_selected && match.sim) push_command(SimCommand::Upgrade{match.local_side, match.selected_slot}, source);
      return;
    case UiActionId::TowerBranch:
      if (match.slot_selected) push_command(SimCommand::Specialize{match.local_side, match.selected_slot, action.small}, source);
      return;
    case UiActionId::TowerSell:
      if (!match.slot_selected) return;
      if (match.sim) push_command(SimCommand::Sell{match.local_side, match.selected_slot}, source);
      // The slot is deselected even when no simulation takes the sale.
      match.slot_selected = false;
      return;
    case UiActionId::TowerRally:
      // rally_slot keeps the slot, because the selection is cleared as rally mode begins.
      if (match.views.view && has_barracks_at(match.local_side, match.slot_selected, match.selected_slot, match.views.view->towers)) {
        match.rally_mode = true;
        match.rally_slot = match.selected_slot;
        match.sling_aim = false;
        match.slot_selected = false;
        match.build_menu_open = false;
      }
      return;
    case UiActionId::RoomToy:
      if (std::optional<ToyPlace> toy = presentation->room_toy(action.small)) {
        push_command(SimCommand::PokeToy{action.small, {toy->x - TOY_POKE_SHIFT * toy->radius, toy->y}}, source);
      }
      return;
    case UiActionId::ZoomIn: case UiActionId::ZoomOut:
      // A pure zoom with no pan, about the point where the camera target sits on screen.
      presentation->pan_camera({0, 0}, id == UiActionId::ZoomIn ? ZOOM_IN : ZOOM_OUT,
                               presentation->camera_target_on_screen());
      return;
    case UiActionId::SlingshotAim:
      match.rally_mode = false;
      // The button toggles aim; turning aim on needs sling_ready, and rally mode ends either way.
      if (match.sling_aim) {
        match.sling_aim = false;
        clear_selection();
      } else if (match.views.view && sling_ready(match.local_side, *match.views.view)) {
        match.sling_aim = true;
        clear_selection();
      }
      return;
    case UiActionId::Assault:
      push_command(SimCommand::Assault{match.local_side}, source);
      return;
    default:
      // HudToggle and the rest: the press highlight only.
      return;
  }
}

bool App::campaign_action(const UiAction& action, OrderSource source) {
  switch (action.id) {
    case UiActionId::CampaignOpen: {
      MenuScreen from = menus.screen;
      // A running match is left before the house map opens.
      if (match.running) return_to_menu();
      menus.selected_level = ui::next_campaign_level(process.settings.campaign);
      // The house walk is reconsidered only when arriving from outside the house screens; exchange
      // clears it first.
      if (!data::is_house_screen(from)) {
        menus.house_view.reset();
        auto walk = std::exchange(menus.house_walk.state, HouseWalk::None{});
        if (auto* opened = std::get_if<HouseWalk::LevelOpened>(&walk)) {
          // A level just opened gets a walk to it; failing that, the walk goes to the selected
          // level when it is 2 or more and the campaign entry at selected_level - 1 still has no
          // stars.
          menus.house_walk.state = HouseWalk::Walking{run_clock(), opened->level};
        } else if (menus.selected_level >= 2 && process.settings.campaign[menus.selected_level - 1] == 0) {
          menus.house_walk.state = HouseWalk::Walking{run_clock(), menus.selected_level};
        }
      }
      menus.screen = MenuScreen::Campaign;
      screen_changed();
      return true;
    }
    case UiActionId::CampaignLevel: {
      std::uint8_t level = action.small;
      bool on_house = data::is_house_screen(menus.screen);
      // Missions open only from a house screen and only for an open level; other taps are taken
      // and ignored.
      if (on_house && ui::campaign_level_open(process.settings.campaign, level)) {
        menus.selected_level = level;
        menus.mission_opened = run_clock();
        menus.screen = MenuScreen::Mission;
        screen_changed();
      }
      return true;
    }
    case UiActionId::CampaignStart: case UiActionId::CampaignNext: {
      // A running lesson's level wins over the menu's selection; Next adds one, unless the level
      // is already 255, so it cannot wrap to 0.
      std::uint8_t level = match.lesson ? match.lesson->level : menus.selected_level;
      if (action.id == UiActionId::CampaignNext && level < std::numeric_limits<std::uint8_t>::max()) ++level;
      if (ui::campaign_level_open(process.settings.campaign, level)) {
        // The start goes through the command queue with a seed made from the match seed and the
        // level.
        push_command(SimCommand::StartCampaignLevel{ui::campaign_seed(match.seed, level), level}, source);
      }
      return true;
    }
    case UiActionId::TutorialNext:
      if (data::is_battle_screen(menus.screen)) {
        if (match.lesson) match.lesson->advance_read();
        sync_pause();
      }
      return true;
    case UiActionId::ViewReset:
      // The house map's own framing; the battle camera resets elsewhere.
      if (menus.screen != MenuScreen::Campaign) return false;
      menus.house_view.target = ui::HouseCamera{};
      menus.house_view.manual = false;
      menus.house_view.follow = false;
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Pointers

void App::slider_at(const UiAction& slider, Vec2 pos, OrderSource source) {
  float w = static_cast<float>(process.layout.play_width());
  auto it = std::find_if(menus.hud.buttons.begin(), menus.hud.buttons.end(),
                         [&](const ui::UiButton& b) { return b.action == slider; });
  // A slider button that is not laid out, or has no positive width, sets nothing.
  if (it == menus.hud.buttons.end() || !(it->w > 0)) return;
  // pos[0] runs from -1 to 1 across the play width. For example, with w = 1000, pos[0] = 0 gives
  // pixel 500; a button at x = 400 with w = 200 gives 0.5. Points outside the button clamp to 0 or
  // 1.
  float value = std::clamp(((pos[0] + 1) * w / 2 - it->x) / it->w, 0.0F, 1.0F);
  push_command(SimCommand::Slider{slider, value}, source);
}

void App::pointer_input(const SimCommand::Pointer& pointer, OrderSource source) {
  // The library takes every pointer phase itself.
  if (menus.screen == MenuScreen::Library) {
    library_pointer(pointer, source);
    return;
  }
  const float w = static_cast<float>(process.layout.play_width());
  const float h = static_cast<float>(process.layout.height);
  const Vec2 p = pointer.pos;
  const Clock::time_point at = pointer.at.value_or(Clock::now());

  if (pointer.phase == POINTER_MOVE) {
    // A held slider follows only the pointer that pressed it; its moves never reach the gesture
    // table.
    if (menus.pressed_action && menus.pressed_pointer == pointer.id) {
      slider_at(*menus.pressed_action, p, source);
      return;
    }
    // The aspect ratio uses a height floored at 1, so a zero-height layout cannot divide by zero.
    GestureResult r = process.gestures.touch_move(pointer.id, p, w / std::max(h, 1.0F), h, at);
    if (r.kind != GestureResult::PAN) return;
    // On the house map one finger drags the map; two fingers, or any other screen, pan and zoom
    // the camera.
    if (menus.screen == MenuScreen::Campaign && !r.two_fingers) {
      push_command(SimCommand::MapDrag{r.delta}, source);
    } else {
      push_command(SimCommand::PanZoom{r.delta, r.anchor, r.zoom}, source);
    }
    return;
  }

  UiAction action = ui::hit_test(menus.hud.buttons, p[0], p[1], w, h);
  // A press on the radial menu's backdrop that also covers a slot is taken as the slot.
  if (menus.screen == MenuScreen::Closed && ui::is_radial_backdrop(action)) {
    // Selecting that slot closes the open menu as the disc would have.
    if (UiAction slot = ui::slot_hit_test(menus.hud.buttons, p[0], p[1], w, h); !ui::is_none(slot)) action = slot;
  }
  bool none = ui::is_none(action);
  bool slider = !none && is_slider(action.id);
  if (menus.screen == MenuScreen::Campaign) {
    Vec2 px = to_play_pixels(p, w, h);
    // Presses on the house map go to the gesture table unconsumed and act only as a later tap.
    if (contains_point(campaign_map_area(w, h, process.layout.play_cutouts()), px[0], px[1])) {
      process.gestures.touch_down(pointer.id, p, false, at);
      return;
    }
  }
  // consumed means the press acts at once; otherwise it acts on release, as the TAP from
  // pointer_up.
  bool consumed = true;
  // Menu buttons act on release, so their screens can be scrolled.
  if (data::is_menu_card(menus.screen) && !slider) consumed = false;
  if (menus.screen == MenuScreen::Waves) consumed = false;
  // On the battlefield, empty ground and slots act on release, so a drag can pan the camera
  // instead.
  if (menus.screen == MenuScreen::Closed && (none || action.id == UiActionId::Slot)) consumed = false;
  // When the gesture table refuses the touch, the press does nothing.
  if (!process.gestures.touch_down(pointer.id, p, consumed, at)) return;
  // The slot under the press is stored on the touch, and act_on_tap prefers it over a fresh hit
  // test.
  if (!consumed && !none && action.id == UiActionId::Slot) process.gestures.touches.back().seen = action;
  if (slider) {
    menus.pressed_action = action;
    menus.pressed_pointer = pointer.id;
    // A slider press also sets the value at once, before any move.
    slider_at(action, p, source);
  } else if (consumed) {
    tap(p, source);
  }
}

void App::pointer_up(std::int64_t id, bool cancelled, OrderSource source, std::optional<Clock::time_point> at) {
  if (menus.pressed_action && menus.pressed_pointer == id) {
    menus.pressed_action.reset();
    // Releasing the slider's own pointer saves once, however many moves changed the value.
    save_settings(process.settings);
  }
  // A touch that began on another screen ends in the gesture table.
  GestureResult r = process.gestures.touch_up(id, cancelled, at.value_or(Clock::now()));
  if (menus.screen == MenuScreen::Library) {
    library_pointer(SimCommand::Pointer{id, {}, cancelled ? POINTER_CANCEL : POINTER_UP}, source);
    return;
  }
  // For a tap the result's delta carries the position, together with the slot seen at the press.
  if (r.kind == GestureResult::TAP) tap(r.delta, source, r.seen);
}

void App::library_pointer(const SimCommand::Pointer& pointer, OrderSource source) {
  const float w = static_cast<float>(process.layout.play_width());
  const float h = static_cast<float>(process.layout.height);
  const Vec2 px = to_play_pixels(pointer.pos, w, h);
  switch (pointer.phase) {
    case POINTER_DOWN:
      menus.library.pointer_down(pointer.id, px[0], px[1], ui::hit_test_pixels(menus.hud.buttons, px[0], px[1]));
      return;
    case POINTER_MOVE:
      menus.library.pointer_move(pointer.id, px[0], px[1]);
      return;
    default:
      // The library reports a tap point in pixels, which is turned back into the coordinates tap()
      // expects.
      if (auto at = menus.library.pointer_up(pointer.id, pointer.phase == POINTER_CANCEL)) {
        tap(from_play_pixels(*at, w, h), source);
      }
      return;
  }
}

void App::tap(Vec2 pos, OrderSource source, std::optional<UiAction> seen) {
  const std::size_t queued = process.commands.size();
  act_on_tap(pos, source, seen);
  // Every tap that acts queues what it does.
  if (process.commands.size() != queued) process.taps_wait_for_frame = true;
}

void App::act_on_tap(Vec2 pos, OrderSource source, std::optional<UiAction> seen) {
  const float w = static_cast<float>(process.layout.play_width());
  const float h = static_cast<float>(process.layout.height);
  UiAction action = ui::hit_test(menus.hud.buttons, pos[0], pos[1], w, h);
  // Where the press landed, not where the moving camera has since put it.
  if (seen && menus.screen == MenuScreen::Closed) action = *seen;
  bool none = ui::is_none(action);
  // On a menu screen, or on any battlefield button other than a slot, a hit button becomes a Ui
  // command with a click; on a menu screen a miss does nothing.
  if (menus.screen != MenuScreen::Closed || (!none && action.id != UiActionId::Slot)) {
    if (none) return;
    push_command(SimCommand::Ui{action}, source);
    sound->play_effect("click", CLICK_GAIN);
    return;
  }

  // A battlefield tap.
  if (reading_lesson(*this) && !(match.views.view && match.views.view->result)) return;
  if (match.rally_mode && match.running) {
    std::optional<Point3> ground = presentation->ground_point(pos);
    if (!ground || !match.views.view) return;
    std::array<double, 2> target{(*ground)[0], (*ground)[1]};
    // The first own tower on the rally slot that is built and powered decides; a refused target
    // leaves rally mode on for another try.
    for (const sim::TowerView& t : match.views.view->towers) {
      if (t.slot != match.rally_slot || t.side != match.local_side || t.build < 1 || !(t.power > 0)) continue;
      if (rally_allowed_in_view(*match.views.view, match.local_side, t.pos, t.range, target)) {
        push_command(SimCommand::Rally{match.local_side, match.rally_slot, target}, source);
        match.rally_mode = false;
      }
      break;
    }
    return;
  }
  if (match.sling_aim && match.running) {
    Vec2 px = to_play_pixels(pos, w, h);
    std::array<float, 2> band = process.layout.battle_band();
    // During aiming, taps above the battle band or on the HUD strip do nothing. Taps below the
    // band fall through to buttons and toys, and a miss inside the band keeps aiming on.
    if (px[1] < band[0]) return;
    if (contains_point(process.layout.hud_strip(), px[0], px[1])) return;
    if (px[1] <= band[1]) {
      if (!match.views.view) return;
      std::optional<ScreenRay> ray = presentation->screen_ray(pos);
      std::optional<Point3> ground = presentation->ground_point(pos);
      if (!ray || !ground) return;
      SlingPick pick = contact_hits(*match.views.view, match.local_side, ray->origin, ray->direction, *ground,
                                    scene_child_contact);
      if (pick.found) {
        push_command(SimCommand::Sling{match.local_side, {pick.target[0], pick.target[1]}}, source);
        match.sling_aim = false;
      }
      return;
    }
  }
  if (!none) {
    push_command(SimCommand::Ui{action}, source);
    sound->play_effect("click", CLICK_GAIN);
    return;
  }
  if (std::optional<ToyHit> toy = presentation->pick_room_toy(pos)) {
    push_command(SimCommand::PokeToy{toy->toy, toy->point}, source);
    return;
  }
  // A tap on nothing in a running match queues BuildCancel, which later passes through
  // apply_ui_action like a button press.
  if (match.running) push_command(SimCommand::Ui{UiAction::plain(UiActionId::BuildCancel)}, source);
}

ui::HouseWalkPose house_pose(const App& app) {
  const auto* walk = std::get_if<HouseWalk::Walking>(&app.menus.house_walk.state);
  // Without a walk in progress the default pose is used.
  if (!walk) return {};
  return ui::house_walk(data::house_projections(), walk->target, walk->started, app.run_clock());
}

void App::campaign_map_gesture(Vec2 delta, float zoom, Vec2 anchor, bool one_finger) {
  const float w = static_cast<float>(process.layout.play_width());
  const float h = static_cast<float>(process.layout.height);
  Vec2 px = to_play_pixels(anchor, w, h);
  // Gestures whose anchor lies outside the map area are ignored.
  if (!contains_point(campaign_map_area(w, h, process.layout.play_cutouts()), px[0], px[1])) return;
  // The followed camera is frozen into both views before the hand takes over.
  ui::HouseView& view = menus.house_view;
  // Both current and target take the followed camera's framing, so the hand starts from what is on
  // screen.
  if (view.follow) view.current = view.target = ui::house_camera(data::house_projections(), view, house_pose(*this));
  std::vector<render::PixelRect> blocked;
  for (const Rect& r : process.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
  view.apply_gesture(w, h, blocked, delta[0], delta[1], zoom, anchor[0], anchor[1], one_finger);
}

// ---------------------------------------------------------------------------
// Menu frame

void App::draw_menus(render::FlatBatch& batch, std::uint8_t effective_quality) {
  // The menu frame gets copies of the screen, lobby and settings state, not references to the App.
  ui::MenuState state;
  state.screen = menus.screen;
  state.settings_tab = menus.settings_tab;
  state.match_running = match.running;
  state.networked = networked_match_running();
  state.local_side = match.local_side;
  state.effective_quality = effective_quality;
  ui::LobbyState& lobby = state.lobby;
  lobby.status_text = net.status_text;
  lobby.status_is_error = net.status_is_failure;
  lobby.waiting = net.lobby_busy;
  lobby.peer_connected = net.ready_enabled;
  lobby.ready = net.ready;
  lobby.room_code = net.room_code;
  lobby.code_entry = net.code_entry;
  lobby.link_detail = net.net_line;
  lobby.peer_text = net.peer_name;
  lobby.rooms = net.rooms;
  lobby.room_page = net.room_page;
  std::vector<std::string_view> devices;
  for (const link::PeerDevice& d : net.devices) devices.push_back(d.name);
  lobby.devices = devices;
  lobby.device_page = net.device_page;
  ui::MenuSettings values;
  values.wins = process.settings.wins;
  values.losses = process.settings.losses;
  values.difficulty = static_cast<std::uint8_t>(process.settings.difficulty);
  values.language = static_cast<std::uint8_t>(process.settings.language);
  values.quality = static_cast<std::uint8_t>(process.settings.quality);
  values.master = process.settings.master;
  values.music = process.settings.music;
  values.sfx = process.settings.sfx;
  values.voices = process.settings.voices;
  values.network_location = process.settings.network_location;
  std::vector<render::PixelRect> cutouts;
  for (const Rect& r : process.layout.play_cutouts()) cutouts.push_back({r.x, r.y, r.w, r.h});
  // The dispatcher scrolls the App's copy; the screens clamp it.
  menus.hud.form_scroll.offset = menus.menu_scroll.offset;
  ui::draw_menu_screens(menus.hud, menus.menu_scroll_key, batch, state, values, static_cast<float>(process.layout.play_width()),
                        static_cast<float>(process.layout.height), cutouts);
  menus.menu_scroll.offset = menus.hud.form_scroll.offset;
  menus.menu_scroll.max = menus.hud.form_scroll.maximum;
}

}  // namespace pel::app
