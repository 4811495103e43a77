// The lobby screens: which buttons each lobby state offers, with their
// payloads, and the code display.
#include "ui/online_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portrait_screen.hpp"
#include "ui/localization.hpp"

namespace pel::ui {
namespace {

using pel::testing::H;
using pel::testing::W;

// Keeps one MenuState across draws, so a test can change lobby fields between frames; draw() sets
// only the screen, and the button list is read back through ids(), payloads() and has().
class Lobby : public ::testing::Test {
 protected:
  // In the class, not the namespace: the namespace is shared with the
  // neighbouring test files in a unity build.
  using enum UiActionId;

  // Expected labels such as "Назад" are the language 0 texts.
  void SetUp() override { set_current_language(0); }

  void draw(MenuScreen screen) {
    state.screen = screen;
    batch.clear();
    draw_menu_screens(hud, key, batch, state, settings, W, H, {});
  }
  std::vector<UiActionId> ids() const {
    std::vector<UiActionId> out;
    for (const UiButton& b : hud.buttons) out.push_back(b.action.id);
    return out;
  }
  // Collects the small payload of every button with the given id, in list order.
  std::vector<std::uint8_t> payloads(UiActionId id) const {
    std::vector<std::uint8_t> out;
    for (const UiButton& b : hud.buttons)
      if (b.action.id == id) out.push_back(b.action.small);
    return out;
  }
  bool has(UiActionId id) const {
    std::vector<UiActionId> all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
  }

  Hud hud;
  FormScrollKey key;
  render::FlatBatch batch;
  pel::ui::MenuSettings settings;
  MenuState state;
};

TEST(CodePlaces, DigitsThenDashes) {
  // Six places separated by spaces: digits first, then dashes for the missing ones.
  EXPECT_EQ(code_places("12"), "1 2 — — — —");
  EXPECT_EQ(code_places(""), "— — — — — —");
  EXPECT_EQ(code_places("482913"), "4 8 2 9 1 3");
}

TEST_F(Lobby, OnlineByState) {
  draw(MenuScreen::Online);
  // The idle lobby offers host, join and find between two OnlineCancel buttons.
  EXPECT_EQ(ids(), (std::vector<UiActionId>{OnlineCancel, OnlineHost, OnlineJoin, OnlineFind, OnlineCancel}));
  EXPECT_EQ(online_bottom_label(state.lobby), "Назад");

  state.lobby.waiting = true;
  state.lobby.room_code = "482913";
  draw(MenuScreen::Online);
  // While waiting for a room only the two cancels remain, and the bottom label changes.
  EXPECT_EQ(ids(), (std::vector<UiActionId>{OnlineCancel, OnlineCancel}));
  EXPECT_EQ(online_bottom_label(state.lobby), "Отменить");

  state.lobby.waiting = false;
  state.lobby.peer_connected = true;
  draw(MenuScreen::Online);
  // With a peer connected, OnlineReady sits between the cancels.
  EXPECT_EQ(ids(), (std::vector<UiActionId>{OnlineCancel, OnlineReady, OnlineCancel}));
}

TEST_F(Lobby, KeypadAndConnect) {
  draw(MenuScreen::OnlineCode);
  // Keypad payloads run 1 to 9, then 0, in drawing order.
  EXPECT_EQ(payloads(OnlineDigit), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  EXPECT_TRUE(has(OnlineBackspace));
  EXPECT_TRUE(has(OnlineConnect));
}

TEST_F(Lobby, RoomPages) {
  std::vector<std::string> rooms;
  for (int i = 0; i < 12; ++i) rooms.push_back(std::to_string(100000 + i));
  state.lobby.rooms = rooms;
  state.lobby.room_page = 5;  // past the end: the last page shows
  draw(MenuScreen::OnlineRooms);
  // Four rooms to a page, as these payloads show: the clamped last page holds indexes 8 to 11.
  EXPECT_EQ(payloads(OnlineRoom), (std::vector<std::uint8_t>{8, 9, 10, 11}));
  EXPECT_TRUE(has(OnlinePrevious) && has(OnlineNext) && has(OnlineRefresh) && has(OnlineOpen));

  // Four rooms fit on one page, so neither paging button is drawn.
  state.lobby.rooms = std::span(rooms).first(4);
  state.lobby.room_page = 0;
  draw(MenuScreen::OnlineRooms);
  EXPECT_EQ(payloads(OnlineRoom), (std::vector<std::uint8_t>{0, 1, 2, 3}));
  EXPECT_FALSE(has(OnlinePrevious) || has(OnlineNext));

  // While the list is on its way there is nothing to refresh.
  state.lobby.rooms = {};
  state.lobby.waiting = true;
  draw(MenuScreen::OnlineRooms);
  // The refresh button is gone while waiting; OnlineOpen stays.
  EXPECT_EQ(ids(), (std::vector<UiActionId>{OnlineCancel, OnlineOpen, OnlineCancel}));
}

TEST_F(Lobby, NearbyByState) {
  draw(MenuScreen::Bluetooth);
  EXPECT_EQ(ids(), (std::vector<UiActionId>{BluetoothCancel, BluetoothHost, BluetoothJoin, BluetoothCancel}));

  state.lobby.waiting = true;
  draw(MenuScreen::Bluetooth);
  EXPECT_EQ(ids(), (std::vector<UiActionId>{BluetoothCancel, BluetoothCancel}));

  std::vector<std::string_view> devices{"a", "b", "c", "d"};
  state.lobby.waiting = false;
  state.lobby.devices = devices;
  draw(MenuScreen::Devices);
  EXPECT_EQ(payloads(BluetoothPeer), (std::vector<std::uint8_t>{0, 1, 2, 3}));
  // Four devices fill one page, so there is no next button.
  EXPECT_FALSE(has(BluetoothNext));
  devices.push_back("e");
  state.lobby.devices = devices;
  // A fifth device gives page 1 with only index 4, and both paging buttons appear.
  state.lobby.device_page = 1;
  draw(MenuScreen::Devices);
  EXPECT_EQ(payloads(BluetoothPeer), (std::vector<std::uint8_t>{4}));
  EXPECT_TRUE(has(BluetoothPrevious) && has(BluetoothNext) && has(BluetoothRefresh) && has(BluetoothPair));

  state.lobby.peer_connected = true;
  // Once connected, both nearby screens show the same Ready list.
  for (MenuScreen screen : {MenuScreen::Bluetooth, MenuScreen::Devices}) {
    draw(screen);
    EXPECT_EQ(ids(), (std::vector<UiActionId>{BluetoothCancel, BluetoothReady, BluetoothCancel}));
  }
}

// A status text in place of the screen's greeting (a failure, the link's
// news) leaves every button where the greeting put it, in each language: a
// tap aimed where a button just was still lands on it. The greeting of the
// online lobby takes two lines in Russian and one in English, most failures
// one, the longest two.
TEST_F(Lobby, AStatusTextKeepsTheButtonsWhereTheGreetingPutThem) {
  struct Screen {
    MenuScreen screen;
    // A nonzero count fills the lobby with two devices before the greeting is drawn.
    std::uint8_t devices;
  };
  const std::string_view statuses[] = {"Подключение отменено", "Игровой сервер недоступен. Проверьте интернет.",
                                       "Открытых комнат пока нет", "Соединение с другом потеряно",
                                       "Связь с соперником прервалась. Можно подключиться заново.",
                                       "Получен пакет, не соответствующий состоянию комнаты"};
  std::vector<std::string_view> two_devices{"a", "b"};
  // Languages 0 to 2, that is Ru, En and Zh.
  for (std::uint8_t language = 0; language < 3; ++language) {
    set_current_language(language);
    for (const Screen& at : {Screen{MenuScreen::Online, 0}, Screen{MenuScreen::OnlineCode, 0},
                             Screen{MenuScreen::OnlineRooms, 0}, Screen{MenuScreen::Bluetooth, 0},
                             Screen{MenuScreen::Devices, 2}}) {
      // A fresh state each time, so the previous screen's status never reaches the greeting draw.
      state = MenuState{};
      if (at.devices) state.lobby.devices = two_devices;
      draw(at.screen);
      // The list as greeted, kept to compare each status frame against.
      const ButtonList greeted = hud.buttons;
      for (std::string_view status : statuses) {
        // Each status is tried both as an error and as plain news.
        for (bool failure : {true, false}) {
          SCOPED_TRACE(std::to_string(language) + " screen " + std::to_string(static_cast<int>(at.screen)) + ": " +
                       std::string(status));
          state.lobby.status_text = status;
          state.lobby.status_is_error = failure;
          draw(at.screen);
          // Count, action, top and height must match per button; x is not compared.
          ASSERT_EQ(hud.buttons.size(), greeted.size());
          for (std::size_t i = 0; i < greeted.size(); ++i) {
            EXPECT_EQ(hud.buttons[i].action, greeted[i].action);
            EXPECT_FLOAT_EQ(hud.buttons[i].y, greeted[i].y) << "button " << i;
            EXPECT_FLOAT_EQ(hud.buttons[i].h, greeted[i].h) << "button " << i;
          }
        }
      }
    }
  }
  // The fixture has no TearDown, so the language is reset here.
  set_current_language(0);
}

}  // namespace
}  // namespace pel::ui
