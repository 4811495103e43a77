// What the interface's actions and the player's pointers do to the App: the
// one place where a button changes screens, writes settings, drives the
// campaign and turns battle buttons into orders; and the press, drag and tap
// rules that make those actions out of raw pointers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/app.hpp"
#include "app/sling_pick.hpp"
#include "base/log.hpp"
#include "data/localization.hpp"
#include "sim/arena.hpp"
#include "sim/match/balance.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/orders/tactical_orders.hpp"
#include "sim/territory.hpp"
#include "ui/localization.hpp"
#include "ui/menu_pages.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using namespace data::ui_text;

constexpr std::string_view WINDOW_TITLE_TEXT = "Пелмарки"_ru;
constexpr std::string_view NO_BROWSER = "Не удалось открыть браузер"_ru;
constexpr std::string_view REMATCH_OFFER = "Сыграем ещё? Подтвердите готовность вдвоём."_ru;
constexpr std::uint8_t TOAST_WARNING = 1;
constexpr float CLICK_GAIN = 0.5F;
constexpr std::uint8_t LAST_OPEN_LEVEL_SEARCH = 9;
constexpr std::uint8_t MAX_LEVEL = 10;
constexpr std::uint64_t CAMPAIGN_SEED_FACTOR = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t CAMPAIGN_SEED_OFFSET = 77;
constexpr float ZOOM_IN = 1.4F;
constexpr float ZOOM_OUT = 0.71428573F;
constexpr float TOY_POKE_SHIFT = 0.5F;

std::uint8_t id_of(UiActionId id) { return static_cast<std::uint8_t>(id); }

bool between(UiActionId id, UiActionId lo, UiActionId hi) {
  return id_of(id) >= id_of(lo) && id_of(id) <= id_of(hi);
}

bool is_slider(UiActionId id) { return between(id, UiActionId::SoundMaster, UiActionId::SoundVoices); }

bool is_lobby(UiActionId id) {
  return between(id, UiActionId::MenuBluetooth, UiActionId::OnlineCancel) ||
         between(id, UiActionId::BluetoothHost, UiActionId::BluetoothCancel);
}

// Pause to Leave: the cards whose buttons act on release.
bool is_menu_card(MenuScreen s) {
  return static_cast<std::uint8_t>(s) >= static_cast<std::uint8_t>(MenuScreen::Pause) &&
         static_cast<std::uint8_t>(s) <= static_cast<std::uint8_t>(MenuScreen::Leave);
}

bool is_lobby_screen(MenuScreen s) {
  return s == MenuScreen::Bluetooth || s == MenuScreen::Devices || s == MenuScreen::Online ||
         s == MenuScreen::OnlineCode || s == MenuScreen::OnlineRooms;
}

// Actions the menu step takes; everything else is the battle family.
bool is_menu_action(UiActionId id) {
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

bool level_open(const Settings& settings, std::uint8_t level) {
  return level >= 1 && level <= MAX_LEVEL && (level == 1 || settings.campaign[level - 2] > 0);
}

sim::UnitKind unit_of(UiActionId id) {
  switch (id) {
    case UiActionId::UnitTank: return sim::UnitKind::Tank;
    case UiActionId::UnitSquad: return sim::UnitKind::Squad;
    case UiActionId::UnitPlane: return sim::UnitKind::Plane;
    case UiActionId::UnitSniper: return sim::UnitKind::Sniper;
    case UiActionId::UnitAntiAir: return sim::UnitKind::AntiAir;
    case UiActionId::UnitHelicopter: return sim::UnitKind::Helicopter;
    default: return sim::UnitKind::Car;
  }
}

// The lesson's current step asks the player to read.
bool reading_lesson(const App& app) { return app.lesson && app.lesson->is_read_step(); }

}  // namespace

bool sling_ready(std::uint8_t side, const sim::SimView& view) {
  if (side > 1) return false;
  return view.coins[side] >= sim::SLING_PRICE && view.sling_cd[side] <= 0 && !view.result;
}

bool rally_allowed_in_view(const sim::SimView& view, std::uint8_t side, std::array<double, 2> anchor, double radius,
                           std::array<double, 2> target) {
  if (view.arena > sim::CAMPAIGN_LEVEL_COUNT) return false;
  sim::Path road = sim::Path::create(view.arena == 0 ? sim::builtin_road() : sim::field_of_level(view.arena).road);
  sim::Territory territory;
  territory.sectors = view.sectors;
  return sim::rally_point_allowed(road, territory, side, anchor, radius, target);
}

bool has_barracks_at(std::uint8_t side, bool slot_selected, std::uint8_t slot,
                     const std::vector<sim::TowerView>& towers) {
  if (!slot_selected) return false;
  return std::any_of(towers.begin(), towers.end(), [&](const sim::TowerView& t) {
    return t.slot == slot && t.side == side && t.kind == data::TowerKind::Barracks && t.build >= 1 && t.power > 0;
  });
}

// ---------------------------------------------------------------------------
// Actions

void App::screen_changed() {
  // A slider let go by a screen change keeps its value: it saves as a
  // release would.
  bool slider_held = pressed_action && is_slider(pressed_action->id);
  pressed_action.reset();
  if (slider_held) save_settings(settings);
  gestures.clear();
  sling_aim = false;
  sync_pause();
}

void App::apply_ui_action(const UiAction& action, OrderSource source) {
  const UiActionId id = action.id;
  if (id_of(id) >= data::UI_ACTION_NONE) return;

  // A rematch in a networked match or lobby goes back to the lobby.
  if (id == UiActionId::MatchRestart && link) {
    if (hooks.stop_all_sound) hooks.stop_all_sound();
    if (sim) {
      sim->stop();
      sim.reset();
    }
    net_running = false;
    paused = {false, false};
    match_running = false;
    views.clear();
    screen = online ? MenuScreen::Online : MenuScreen::Bluetooth;
    status_text = std::string(REMATCH_OFFER);
    ready[std::min<std::uint8_t>(local_side, 1)] = false;
    base::logger("pelmark::app")->debug("SEND_UI Ready {{ session: {}, ready: false }}", session);
    send_packet(link::Packet{link::Packet::Ready{session, false}});
    screen_changed();
    return;
  }

  if (campaign_action(action, source)) return;

  if (planner_action(action, source)) return;

  if (id == UiActionId::LibraryOpen && screen != MenuScreen::Library) {
    if (screen != MenuScreen::Home && screen != MenuScreen::Closed && screen != MenuScreen::Pause) return;
    library.open_from(screen);
    screen = MenuScreen::Library;
    screen_changed();
    return;
  }

  if (screen == MenuScreen::Library) {
    // The back keys leave an entry page for its contents first.
    bool back = id == UiActionId::MenuToggle || id == UiActionId::MenuBack;
    if (back && library.entry_open) {
      library.apply_action(UiAction::plain(UiActionId::LibraryContents));
    } else if (back || id == UiActionId::LibraryClose) {
      screen = library.return_screen;
      screen_changed();
    } else {
      library.apply_action(action);
    }
    return;
  }

  if (is_menu_action(id)) {
    auto change = [&](MenuScreen next) {
      screen = next;
      screen_changed();
    };
    MenuScreen in_match_or_home = match_running ? MenuScreen::Pause : MenuScreen::Home;
    switch (id) {
      case UiActionId::MenuToggle:
        switch (screen) {
          case MenuScreen::Closed: change(MenuScreen::Pause); break;
          case MenuScreen::Pause: change(MenuScreen::Closed); break;
          case MenuScreen::Settings: case MenuScreen::Leave: change(in_match_or_home); break;
          case MenuScreen::Language: change(previous_screen); break;
          case MenuScreen::Campaign: change(MenuScreen::Home); break;
          case MenuScreen::Mission: campaign_action(UiAction::plain(UiActionId::CampaignOpen), source); break;
          default:
            if (is_lobby_screen(screen)) {
              if (hooks.close_network_session) hooks.close_network_session(*this);
              change(MenuScreen::Home);
            }
            break;
        }
        return;
      case UiActionId::MenuResume:
        if (match_running) change(MenuScreen::Closed);
        return;
      case UiActionId::MenuSettings:
        change(MenuScreen::Settings);
        return;
      case UiActionId::MenuLanguage:
        if (screen != MenuScreen::Language) previous_screen = screen;
        change(MenuScreen::Language);
        return;
      case UiActionId::LanguageRu: case UiActionId::LanguageEn: case UiActionId::LanguageZh: {
        if (screen != MenuScreen::Language) return;
        auto lang = static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::LanguageRu));
        settings.language = static_cast<data::Language>(lang);
        ui::set_current_language(lang);
        if (hooks.apply_sound_settings) hooks.apply_sound_settings(settings);
        window_title = std::string(data::translate(settings.language, WINDOW_TITLE_TEXT));
        if (hooks.set_window_title) hooks.set_window_title(window_title);
        save_settings(settings);
        return;
      }
      case UiActionId::MenuBack:
        save_settings(settings);
        change(screen == MenuScreen::Language ? previous_screen : in_match_or_home);
        return;
      case UiActionId::MenuLeave:
        if (match_running) change(MenuScreen::Leave);
        return;
      case UiActionId::MenuConfirmLeave:
        return_to_menu();
        screen_changed();
        return;
      case UiActionId::SettingsGame: case UiActionId::SettingsVideo: case UiActionId::SettingsAudio:
      case UiActionId::SettingsPrivacy:
        settings_tab = static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::SettingsGame));
        return;
      case UiActionId::PrivacyWebsite: {
        if (screen != MenuScreen::Settings || settings_tab != 3) return;
        // No way to open it is a failure the player should hear of.
        bool opened = hooks.open_privacy_page && hooks.open_privacy_page(settings.language);
        if (!opened) hud.show_toast(NO_BROWSER, TOAST_WARNING);
        return;
      }
      case UiActionId::DifficultyEasy: case UiActionId::DifficultyNormal: case UiActionId::DifficultyHard:
        settings.difficulty = static_cast<data::Difficulty>(id_of(id) - id_of(UiActionId::DifficultyEasy));
        save_settings(settings);
        return;
      case UiActionId::QualityAuto: case UiActionId::QualityLow: case UiActionId::QualityMedium:
      case UiActionId::QualityHigh:
        settings.quality = static_cast<Quality>(id_of(id) - id_of(UiActionId::QualityAuto));
        save_settings(settings);
        return;
      case UiActionId::GyroToggle:
        settings.gyro = false;
        save_settings(settings);
        return;
      case UiActionId::EnvironmentLocation:
        settings.network_location = !settings.network_location;
        if (hooks.set_network_location) hooks.set_network_location(settings.network_location);
        save_settings(settings);
        return;
      case UiActionId::ViewReset:
        if (hooks.reset_view) hooks.reset_view();
        return;
      default:
        if (is_lobby(id) && hooks.lobby_action) hooks.lobby_action(*this, action, source);
        // The sliders act through their own command.
        return;
    }
  }

  if (screen != MenuScreen::Closed && match_running) return;
  battle_action(action, source);
}

void App::battle_action(const UiAction& action, OrderSource source) {
  const UiActionId id = action.id;
  hud.press_action(id == UiActionId::MatchRestart ? UiAction::plain(UiActionId::MenuPlay) : action);
  auto clear_selection = [&] {
    slot_selected = false;
    pending_build_kind = ui::NO_BUILD_KIND;
    build_menu_open = false;
  };
  switch (id) {
    case UiActionId::MenuPlay: case UiActionId::MatchRestart:
      start_match(menu_seed(), 0);
      return;
    case UiActionId::MenuExit:
      quit_requested = true;
      return;
    case UiActionId::MatchToMenu:
      return_to_menu();
      return;
    case UiActionId::UnitCar: case UiActionId::UnitSquad: case UiActionId::UnitSniper:
    case UiActionId::UnitAntiAir: case UiActionId::UnitTank: case UiActionId::UnitPlane:
    case UiActionId::UnitHelicopter:
      push_command(SimCommand::Send{local_side, unit_of(id)}, OrderSource::System);
      return;
    case UiActionId::BuildToggle:
      build_menu_open = !build_menu_open;
      if (!build_menu_open) pending_build_kind = ui::NO_BUILD_KIND;
      slot_selected = false;
      return;
    case UiActionId::BuildCannon: case UiActionId::BuildSplash: case UiActionId::BuildGlue:
    case UiActionId::BuildBeam: case UiActionId::BuildBarracks: case UiActionId::BuildBank:
      choose_build_kind(static_cast<std::uint8_t>(id_of(id) - id_of(UiActionId::BuildCannon)));
      return;
    case UiActionId::BuildCancel:
      sling_aim = false;
      rally_mode = false;
      clear_selection();
      return;
    case UiActionId::Slot: {
      std::uint8_t slot = action.small;
      if (pending_build_kind == ui::NO_BUILD_KIND) {
        if (views.view) {
          const std::vector<sim::TowerView>& towers = views.view->towers;
          bool theirs = std::any_of(towers.begin(), towers.end(), [&](const sim::TowerView& t) {
            return t.slot == slot && t.side != local_side;
          });
          if (theirs) return;
        }
        slot_selected = true;
        selected_slot = slot;
        build_menu_open = false;
        return;
      }
      if (sim) {
        push_command(SimCommand::Build{local_side, slot, static_cast<data::TowerKind>(pending_build_kind)}, source);
      }
      clear_selection();
      return;
    }
    case UiActionId::TowerUpgrade:
      if (slot_selected && sim) push_command(SimCommand::Upgrade{local_side, selected_slot}, source);
      return;
    case UiActionId::TowerBranch:
      if (slot_selected) push_command(SimCommand::Specialize{local_side, selected_slot, action.small}, source);
      return;
    case UiActionId::TowerSell:
      if (!slot_selected) return;
      if (sim) push_command(SimCommand::Sell{local_side, selected_slot}, source);
      slot_selected = false;
      return;
    case UiActionId::TowerRally:
      if (views.view && has_barracks_at(local_side, slot_selected, selected_slot, views.view->towers)) {
        rally_mode = true;
        rally_slot = selected_slot;
        sling_aim = false;
        slot_selected = false;
        build_menu_open = false;
      }
      return;
    case UiActionId::RoomToy:
      if (hooks.room_toy) {
        if (std::optional<std::array<float, 3>> toy = hooks.room_toy(action.small)) {
          auto [x, y, r] = *toy;
          push_command(SimCommand::PokeToy{action.small, {x - TOY_POKE_SHIFT * r, y}}, source);
        }
      }
      return;
    case UiActionId::ZoomIn: case UiActionId::ZoomOut:
      if (hooks.pan_camera) {
        Vec2 anchor = hooks.camera_target_on_screen ? hooks.camera_target_on_screen() : Vec2{0, 0};
        hooks.pan_camera({0, 0}, id == UiActionId::ZoomIn ? ZOOM_IN : ZOOM_OUT, anchor);
      }
      return;
    case UiActionId::SlingshotAim:
      rally_mode = false;
      if (sling_aim) {
        sling_aim = false;
        clear_selection();
      } else if (views.view && sling_ready(local_side, *views.view)) {
        sling_aim = true;
        clear_selection();
      }
      return;
    case UiActionId::Assault:
      push_command(SimCommand::Assault{local_side}, source);
      return;
    default:
      // HudToggle and the rest: the press highlight only.
      return;
  }
}

bool App::campaign_action(const UiAction& action, OrderSource source) {
  switch (action.id) {
    case UiActionId::CampaignOpen: {
      MenuScreen from = screen;
      if (match_running) return_to_menu();
      selected_level = MAX_LEVEL;
      for (std::uint8_t level = 1; level <= LAST_OPEN_LEVEL_SEARCH; ++level) {
        if (settings.campaign[level - 1] == 0) {
          selected_level = level;
          break;
        }
      }
      if (from != MenuScreen::Campaign && from != MenuScreen::Mission) {
        auto walk = std::exchange(house_walk.state, HouseWalk::None{});
        if (auto* opened = std::get_if<HouseWalk::LevelOpened>(&walk)) {
          house_walk.state = HouseWalk::Walking{clock, opened->level};
        } else if (selected_level >= 2 && settings.campaign[selected_level - 1] == 0) {
          house_walk.state = HouseWalk::Walking{clock, selected_level};
        }
      }
      screen = MenuScreen::Campaign;
      screen_changed();
      return true;
    }
    case UiActionId::CampaignLevel: {
      std::uint8_t level = action.small;
      bool on_house = screen == MenuScreen::Campaign || screen == MenuScreen::Mission;
      if (on_house && level_open(settings, level)) {
        selected_level = level;
        mission_opened_at = clock;
        screen = MenuScreen::Mission;
        screen_changed();
      }
      return true;
    }
    case UiActionId::CampaignStart: case UiActionId::CampaignNext: {
      std::uint8_t level = lesson ? lesson->level : selected_level;
      if (action.id == UiActionId::CampaignNext && level < std::numeric_limits<std::uint8_t>::max()) ++level;
      if (level_open(settings, level)) {
        std::uint64_t seed = match_seed * CAMPAIGN_SEED_FACTOR + level + CAMPAIGN_SEED_OFFSET;
        push_command(SimCommand::StartCampaignLevel{seed, level}, source);
      }
      return true;
    }
    case UiActionId::TutorialNext:
      if (screen == MenuScreen::Closed || screen == MenuScreen::Waves) {
        if (lesson) lesson->advance_read();
        sync_pause();
      }
      return true;
    case UiActionId::ViewReset:
      // The house map's own framing; the battle camera resets elsewhere.
      return screen == MenuScreen::Campaign;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Pointers

void App::slider_at(const UiAction& slider, Vec2 pos, OrderSource source) {
  float w = static_cast<float>(layout.play_width());
  auto it = std::find_if(hud.buttons.begin(), hud.buttons.end(),
                         [&](const ui::UiButton& b) { return b.action == slider; });
  if (it == hud.buttons.end() || !(it->w > 0)) return;
  float value = std::clamp(((pos[0] + 1) * w / 2 - it->x) / it->w, 0.0F, 1.0F);
  push_command(SimCommand::Slider{slider, value}, source);
}

void App::pointer_input(const SimCommand::Pointer& pointer, OrderSource source) {
  if (screen == MenuScreen::Library) {
    library_pointer(pointer, source);
    return;
  }
  const float w = static_cast<float>(layout.play_width());
  const float h = static_cast<float>(layout.height);
  const Vec2 p = pointer.pos;

  if (pointer.phase == POINTER_MOVE) {
    if (pressed_action && pressed_pointer == pointer.id) {
      slider_at(*pressed_action, p, source);
      return;
    }
    GestureResult r = gestures.touch_move(pointer.id, p, w / std::max(h, 1.0F), h);
    if (r.kind != GestureResult::PAN) return;
    if (screen == MenuScreen::Campaign && !r.two_fingers) {
      push_command(SimCommand::MapDrag{r.delta}, source);
    } else {
      push_command(SimCommand::PanZoom{r.delta, r.anchor, r.zoom}, source);
    }
    return;
  }

  UiAction action = ui::hit_test(hud.buttons, p[0], p[1], w, h);
  bool none = ui::is_none(action);
  bool slider = !none && is_slider(action.id);
  if (screen == MenuScreen::Campaign) {
    Vec2 px = to_play_pixels(p, w, h);
    if (contains_point(campaign_map_area(w, h, layout.play_cutouts()), px[0], px[1])) {
      gestures.touch_down(pointer.id, p, false);
      return;
    }
  }
  bool consumed = true;
  // Menu buttons act on release, so their screens can be scrolled.
  if (is_menu_card(screen) && !slider) consumed = false;
  if (screen == MenuScreen::Waves) consumed = false;
  if (screen == MenuScreen::Closed && (none || action.id == UiActionId::Slot)) consumed = false;
  if (!gestures.touch_down(pointer.id, p, consumed)) return;
  if (slider) {
    pressed_action = action;
    pressed_pointer = pointer.id;
    slider_at(action, p, source);
  } else if (consumed) {
    tap(p, source);
  }
}

void App::pointer_up(std::int64_t id, bool cancelled, OrderSource source) {
  if (pressed_action && pressed_pointer == id) {
    pressed_action.reset();
    save_settings(settings);
  }
  // A touch that began on another screen ends in the gesture table.
  GestureResult r = gestures.touch_up(id, cancelled);
  if (screen == MenuScreen::Library) {
    library_pointer(SimCommand::Pointer{id, {}, cancelled ? POINTER_CANCEL : POINTER_UP}, source);
    return;
  }
  if (r.kind == GestureResult::TAP) tap(r.delta, source);
}

void App::library_pointer(const SimCommand::Pointer& pointer, OrderSource source) {
  const float w = static_cast<float>(layout.play_width());
  const float h = static_cast<float>(layout.height);
  const Vec2 px = to_play_pixels(pointer.pos, w, h);
  switch (pointer.phase) {
    case POINTER_DOWN:
      library.pointer_down(pointer.id, px[0], px[1], ui::hit_test_pixels(hud.buttons, px[0], px[1]));
      return;
    case POINTER_MOVE:
      library.pointer_move(pointer.id, px[0], px[1]);
      return;
    default:
      if (auto at = library.pointer_up(pointer.id, pointer.phase == POINTER_CANCEL)) {
        tap(from_play_pixels(*at, w, h), source);
      }
      return;
  }
}

void App::tap(Vec2 pos, OrderSource source) {
  const float w = static_cast<float>(layout.play_width());
  const float h = static_cast<float>(layout.height);
  UiAction action = ui::hit_test(hud.buttons, pos[0], pos[1], w, h);
  bool none = ui::is_none(action);
  if (screen != MenuScreen::Closed || (!none && action.id != UiActionId::Slot)) {
    if (none) return;
    push_command(SimCommand::Ui{action}, source);
    if (hooks.play_effect) hooks.play_effect("click", CLICK_GAIN);
    return;
  }

  // A battlefield tap.
  if (reading_lesson(*this) && !(views.view && views.view->result)) return;
  if (rally_mode && match_running) {
    std::optional<std::array<float, 3>> ground = hooks.ground_point ? hooks.ground_point(pos) : std::nullopt;
    if (!ground || !views.view) return;
    std::array<double, 2> target{(*ground)[0], (*ground)[1]};
    for (const sim::TowerView& t : views.view->towers) {
      if (t.slot != rally_slot || t.side != local_side || t.build < 1 || !(t.power > 0)) continue;
      if (rally_allowed_in_view(*views.view, local_side, t.pos, t.range, target)) {
        push_command(SimCommand::Rally{local_side, rally_slot, target}, source);
        rally_mode = false;
      }
      break;
    }
    return;
  }
  if (sling_aim && match_running) {
    Vec2 px = to_play_pixels(pos, w, h);
    std::array<float, 2> band = layout.battle_band();
    if (px[1] < band[0]) return;
    if (contains_point(layout.hud_strip(), px[0], px[1])) return;
    if (px[1] <= band[1]) {
      if (!hooks.screen_ray || !hooks.ground_point || !views.view) return;
      std::optional<std::array<std::array<float, 3>, 2>> ray = hooks.screen_ray(pos);
      std::optional<std::array<float, 3>> ground = hooks.ground_point(pos);
      if (!ray || !ground) return;
      SlingPick pick = contact_hits(*views.view, local_side, (*ray)[0], (*ray)[1], *ground);
      if (pick.found) {
        push_command(SimCommand::Sling{local_side, {pick.target[0], pick.target[1]}}, source);
        sling_aim = false;
      }
      return;
    }
  }
  if (!none) {
    push_command(SimCommand::Ui{action}, source);
    if (hooks.play_effect) hooks.play_effect("click", CLICK_GAIN);
    return;
  }
  if (hooks.pick_room_toy) {
    if (auto toy = hooks.pick_room_toy(pos)) {
      push_command(SimCommand::PokeToy{toy->first, toy->second}, source);
      return;
    }
  }
  if (match_running) push_command(SimCommand::Ui{UiAction::plain(UiActionId::BuildCancel)}, source);
}

void App::campaign_map_gesture(Vec2 delta, float zoom, Vec2 anchor, bool one_finger) {
  const float w = static_cast<float>(layout.play_width());
  const float h = static_cast<float>(layout.height);
  Vec2 px = to_play_pixels(anchor, w, h);
  if (!contains_point(campaign_map_area(w, h, layout.play_cutouts()), px[0], px[1])) return;
  if (hooks.campaign_map_gesture) hooks.campaign_map_gesture(*this, delta, zoom, anchor, one_finger);
}

// ---------------------------------------------------------------------------
// Menu frame

void App::draw_menus(render::FlatBatch& batch, std::uint8_t effective_quality) {
  ui::MenuState state;
  state.screen = screen;
  state.settings_tab = settings_tab;
  state.match_running = match_running;
  state.networked = net_running;
  state.local_side = local_side;
  state.effective_quality = effective_quality;
  state.status_text = status_text;
  ui::MenuSettings values;
  values.wins = settings.wins;
  values.losses = settings.losses;
  values.difficulty = static_cast<std::uint8_t>(settings.difficulty);
  values.language = static_cast<std::uint8_t>(settings.language);
  values.quality = static_cast<std::uint8_t>(settings.quality);
  values.master = settings.master;
  values.music = settings.music;
  values.sfx = settings.sfx;
  values.voices = settings.voices;
  values.network_location = settings.network_location;
  std::vector<render::PixelRect> cutouts;
  for (const Rect& r : layout.play_cutouts()) cutouts.push_back({r.x, r.y, r.w, r.h});
  // The dispatcher scrolls the App's copy; the screens clamp it.
  hud.form_scroll.offset = menu_scroll.offset;
  ui::draw_menu_screens(hud, menu_scroll_key, batch, state, values, static_cast<float>(layout.play_width()),
                        static_cast<float>(layout.height), cutouts);
  menu_scroll.offset = hud.form_scroll.offset;
  menu_scroll.max = hud.form_scroll.maximum;
}

}  // namespace pel::app
