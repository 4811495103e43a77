/*
 * Checks the battle HUD's reaction to simulation events and button presses. Each test builds raw
 * `SimEvent`s byte by byte, passes them to `toast_battle_events` with the viewing side, and reads
 * back the toast's text, warning flag and seconds, the press highlight, the coin pulse and the
 * coin-gain total. `age` then runs the timers down, so the tests also trace when each piece
 * disappears.
 */
#include <gtest/gtest.h>

#include "ui/hud.hpp"

using namespace pel::ui;
using pel::sim::EventKind;
using pel::sim::SimEvent;

namespace {
// Byte 0 is the event kind and byte 1 the side; bytes 2 and 4 vary per kind, and the amount is a
// double stored at offset 8.
SimEvent event(std::uint8_t kind, std::uint8_t side, std::uint8_t b2 = 0, std::uint8_t b4 = 0, double amount = 0) {
  SimEvent e;
  e.bytes[0] = kind;
  e.bytes[1] = side;
  e.bytes[2] = b2;
  e.bytes[4] = b4;
  e.put_f64(8, amount);
  return e;
}
}  // namespace

TEST(Hud, StartsEmpty) {
  Hud hud;
  EXPECT_FALSE(hud.toast);
  EXPECT_TRUE(is_none(hud.pressed));
  EXPECT_EQ(hud.gain_age, 10.0f);
  EXPECT_GE(hud.buttons.capacity(), 40u);
}

TEST(Hud, EventToasts) {
  struct Case {
    SimEvent e;
    const char* text;  // nullptr: no toast
    std::uint8_t warning;
  };
  const std::uint8_t v = 0, other = 1;
  const Case cases[] = {
      {event(7, v, 1), "Попадание в ваши ворота", 1},
      {event(7, other, 1), "Попадание в ворота соперника", 0},
      {event(7, other, 0), "Попадание в ворота без потери очков", 0},
      {event(7, v, 0), nullptr, 0},
      {event(8, v, 0, 1), "Ваша башня повреждена", 1},
      {event(8, v, 0, 0), "Ваша башня разрушена", 1},
      {event(8, other, 0, 1), "Башня соперника повреждена", 0},
      {event(8, other, 0, 0), "Башня соперника разрушена", 0},
      {event(16, v), "Ворота пробиты!", 1},
      {event(16, other), "Ваш отряд прорвался!", 0},
      {event(20, v), "Не хватает монет", 1},
      {event(20, other), nullptr, 0},
      {event(21, v), "Очередь заполнена", 1},
      {event(22, v), "Место занято котом", 1},
      {event(23, v), "Стройте на своей территории", 1},
      {event(24, v), "Защитники занимают пост", 0},
      {event(25, v), "Башня упакована. Монеты возвращены", 0},
      {event(13, v), nullptr, 0},
      {event(4, v, 0, 0, 2.0), nullptr, 0},
  };
  // A fresh `Hud` per case keeps one case's toast from hiding another case's missing toast.
  for (const auto& c : cases) {
    Hud hud;
    hud.toast_battle_events(std::span(&c.e, 1), v);
    if (!c.text) {
      EXPECT_FALSE(hud.toast) << int(c.e.bytes[0]);
      continue;
    }
    ASSERT_TRUE(hud.toast) << c.text;
    EXPECT_EQ(hud.toast->text, c.text);
    EXPECT_EQ(hud.toast->warning, c.warning) << c.text;
    EXPECT_EQ(hud.toast->seconds, 2.4f);
  }
  Hud hud;
  auto income = event(4, v, 0, 0, 3.0);
  hud.toast_battle_events(std::span(&income, 1), v);
  // Income with kind 4 shows no toast but starts a 1.1 s coin pulse.
  EXPECT_EQ(hud.coin_pulse, 1.1f);
}

TEST(Hud, LastToastOfASnapshotWins) {
  Hud hud;
  SimEvent events[] = {event(20, 0), event(21, 0)};
  hud.show_toast("Не удалось открыть браузер", 1);
  // After one second the browser toast still shows, so the events below must replace it rather
  // than fill an empty slot.
  hud.age(1.0f);
  hud.toast_battle_events(events, 0);
  ASSERT_TRUE(hud.toast);
  EXPECT_EQ(hud.toast->text, "Очередь заполнена");
  // The replacing toast starts its own 2.4 s, not the time the earlier toast had left.
  EXPECT_EQ(hud.toast->seconds, 2.4f);
}

TEST(Hud, PressHighlightAndHints) {
  Hud hud;
  hud.press_action(act(UiActionId::UnitTank));
  EXPECT_EQ(hud.pressed, act(UiActionId::UnitTank));
  EXPECT_EQ(hud.press_seconds, 0.16f);
  ASSERT_TRUE(hud.toast);
  EXPECT_EQ(hud.toast->text, "Танк прикрывает отряд");
  EXPECT_EQ(hud.toast->seconds, 2.8f);
  EXPECT_EQ(hud.toast->warning, 0);
  // The snapshot of the same frame replaces the hint.
  SimEvent e = event(20, 0);
  hud.toast_battle_events(std::span(&e, 1), 0);
  EXPECT_EQ(hud.toast->text, "Не хватает монет");

  // These presses still highlight the button but show no hint toast.
  for (UiAction a : {act(UiActionId::BuildBank), act(UiActionId::BuildBarracks), act(UiActionId::Slot, 5)}) {
    Hud h;
    h.press_action(a);
    EXPECT_EQ(h.pressed, a);
    EXPECT_FALSE(h.toast) << to_string(a);
  }
  Hud beam;
  beam.press_action(act(UiActionId::BuildBeam));
  EXPECT_EQ(beam.toast->text, "Луч прожигает броню");
}

TEST(Hud, TimersAge) {
  Hud hud;
  hud.press_action(act(UiActionId::UnitCar));
  // Highlight 0.16 s: 0.06 s remains after the first 0.1 s, and the second 0.1 s clears it.
  hud.age(0.1f);
  EXPECT_FALSE(is_none(hud.pressed));
  hud.age(0.1f);
  EXPECT_TRUE(is_none(hud.pressed));
  ASSERT_TRUE(hud.toast);
  // The 2.8 s hint has 2.6 s left here, so 2.5 s leaves it showing and the next 0.2 s ends it.
  hud.age(2.5f);
  EXPECT_TRUE(hud.toast);
  hud.age(0.2f);
  EXPECT_FALSE(hud.toast);
  hud.coin_pulse = 0.3f;
  hud.age(1.0f);
  // The pulse stops at zero instead of going negative.
  EXPECT_EQ(hud.coin_pulse, 0.0f);
}

TEST(Hud, CoinGainsMergeWhenClose) {
  // A second gain 0.2 s later adds to the first (10 + 20 = 30); 0.5 s later it replaces it (20).
  for (auto [gap, expected] : {std::pair{0.2f, 30.0}, std::pair{0.5f, 20.0}}) {
    Hud hud;
    SimEvent first = event(26, 0, 0, 0, 10.0), second = event(26, 0, 0, 0, 20.0);
    hud.toast_battle_events(std::span(&first, 1), 0);
    EXPECT_EQ(hud.gain_amount, 10.0);
    EXPECT_EQ(hud.coin_pulse, 0.6f);
    hud.age(gap);
    hud.toast_battle_events(std::span(&second, 1), 0);
    EXPECT_EQ(hud.gain_amount, expected) << gap;
    EXPECT_TRUE(hud.gain_visible());
    EXPECT_FALSE(hud.toast);
  }
  // The other side's credit is not ours.
  Hud hud;
  // Side 1 is credited while the HUD views side 0, so the total stays at zero.
  SimEvent theirs = event(26, 1, 0, 0, 10.0);
  hud.toast_battle_events(std::span(&theirs, 1), 0);
  EXPECT_EQ(hud.gain_amount, 0.0);
}
