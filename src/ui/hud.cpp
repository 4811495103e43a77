/*
 * Keeps the HUD's short-lived feedback: it turns a snapshot's battle events into toasts, coin
 * pulses and merged gain popups, shows a hint toast when a unit or tower button is pressed, and
 * counts all these timers down in age. The toast is one optional slot, so each new message
 * overwrites the one before. age has to run once per frame with the frame time, or nothing
 * expires.
 */
#include "ui/hud.hpp"

#include <algorithm>

#include "data/localization.hpp"

namespace pel::ui {
namespace {
using namespace data::ui_text;
using sim::EventKind;

struct Hint {
  UiActionId id;
  std::string_view text;
};
// The pressed buttons that show a hint: seven unit buttons and four tower builds. Any other action
// is only highlighted.
constexpr Hint HINTS[] = {
    {UiActionId::UnitCar, "Пикап — быстрое прикрытие"_ru},
    {UiActionId::UnitSquad, "Штурмовики берут числом"_ru},
    {UiActionId::UnitSniper, "Снайперам нужно прикрытие"_ru},
    {UiActionId::UnitAntiAir, "Зенитчик сбивает самолёты"_ru},
    {UiActionId::UnitTank, "Танк прикрывает отряд"_ru},
    {UiActionId::UnitPlane, "Самолёт обходит схватку"_ru},
    {UiActionId::UnitHelicopter, "Вертолёт — воздушная мощь"_ru},
    {UiActionId::BuildCannon, "Пушка держит прорыв"_ru},
    {UiActionId::BuildSplash, "Плевалка бьёт по группе"_ru},
    {UiActionId::BuildGlue, "Клей ловит быстрые цели"_ru},
    {UiActionId::BuildBeam, "Луч прожигает броню"_ru},
};

}  // namespace

void Hud::show_toast(std::string_view text, std::uint8_t warning) {
  toast = Toast{std::string(text), TOAST_SECONDS, warning};
}

void Hud::toast_battle_events(std::span<const sim::SimEvent> events, std::uint8_t v) {
  for (const sim::SimEvent& e : events) {
    // `own` means the event concerns the viewing side. It picks the wording and whether the toast
    // counts as a warning.
    const bool own = e.side() == v;
    std::string_view text;
    std::uint8_t warning = 0;
    switch (e.kind()) {
      case EventKind::ArmyIncome:
        // Income never toasts. A positive income for the viewer sets the coin pulse to 1.1 s,
        // which age runs down.
        if (own && e.army_income().added > 0.0) coin_pulse = 1.1f;
        continue;
      case EventKind::SlingGateHit:
        if (e.sling_gate_hit().lives_lost != 0) {
          text = own ? "Попадание в ваши ворота"_ru : "Попадание в ворота соперника"_ru;
          warning = own ? 1 : 0;
        } else if (!own) {
          // A hit that cost no lives is reported only for the opponent's gate. The same hit on the
          // viewer's own gate stays silent.
          text = "Попадание в ворота без потери очков"_ru;
        }
        break;
      case EventKind::SlingTowerHit: {
        const bool survived = e.sling_tower_hit().levels_left != 0;
        if (own) {
          text = survived ? "Ваша башня повреждена"_ru : "Ваша башня разрушена"_ru;
          warning = 1;
        } else {
          text = survived ? "Башня соперника повреждена"_ru : "Башня соперника разрушена"_ru;
        }
        break;
      }
      case EventKind::GateBreached:
        text = own ? "Ворота пробиты!"_ru : "Ваш отряд прорвался!"_ru;
        warning = own ? 1 : 0;
        break;
      case EventKind::NotEnoughCoins:
        if (own) text = "Не хватает монет"_ru, warning = 1;
        break;
      case EventKind::NoRoom:
        if (own) text = "Очередь заполнена"_ru, warning = 1;
        break;
      case EventKind::UnsentSlotTakenByCat:
        if (own) text = "Место занято котом"_ru, warning = 1;
        break;
      case EventKind::NotOwnTerritory:
        if (own) text = "Стройте на своей территории"_ru, warning = 1;
        break;
      case EventKind::RallySet:
        if (own) text = "Защитники занимают пост"_ru;
        break;
      case EventKind::TowerUnpowered:
        if (own) text = "Башня упакована. Монеты возвращены"_ru;
        break;
      case EventKind::CoinsCredited:
        if (own) {
          double amount = e.coins_credited().amount;
          // A credit within GAIN_MERGE_SECONDS of the previous one adds to it: 5 coins, then 3
          // coins 0.2 s later, show 8. After a longer pause the popup restarts at the new amount.
          // Resetting gain_age keeps the popup visible for GAIN_SHOW_SECONDS from the latest
          // credit.
          gain_amount = gain_age < GAIN_MERGE_SECONDS ? gain_amount + amount : amount;
          coin_pulse = 0.6f;
          gain_age = 0.0f;
        }
        continue;
      // No toast.
      case EventKind::TowerSpecialised:
      case EventKind::BranchEffect:
      case EventKind::CatWoke:
      case EventKind::UnsentDust:
      case EventKind::AssaultStarted:
      case EventKind::ProjectileLaunched:
      case EventKind::TowerFired:
      case EventKind::BeamBurn:
      case EventKind::UnsentSplash:
      case EventKind::GlueHit:
      case EventKind::UnitDied:
      case EventKind::ProjectileLanded:
      case EventKind::MeleeStrike:
      case EventKind::TowerBuilt:
      case EventKind::TowerUpgraded:
      case EventKind::TowerRemoved:
      case EventKind::UnitEntered:
        continue;
    }
    // Events that have no text for this side leave the toast alone. Otherwise the newer toast
    // replaces the older one.
    if (!text.empty()) toast = Toast{std::string(text), EVENT_TOAST_SECONDS, warning};
  }
}

void Hud::press_action(const UiAction& action) {
  // Restarts the highlight. A matching entry in HINTS then replaces any toast, while an action
  // without a hint keeps the current one.
  pressed = action;
  press_seconds = PRESS_SECONDS;
  for (const Hint& h : HINTS)
    if (action.id == h.id) toast = Toast{std::string(h.text), TOAST_SECONDS, 0};
}

void Hud::age(float dt) {
  coin_pulse = std::max(0.0f, coin_pulse - dt);
  gain_age += dt;
  if (!is_none(pressed)) {
    press_seconds -= dt;
    // When the highlight time runs out, the pressed button returns to NO_ACTION, which also stops
    // the countdown.
    if (press_seconds <= 0.0f) pressed = NO_ACTION;
  }
  if (toast) {
    toast->seconds -= dt;
    if (toast->seconds <= 0.0f) toast.reset();
  }
}

}  // namespace pel::ui
