/*
 * Draws the bodies and title rows of the lobby screens and pushes each control's action onto the
 * Hud's button list; it reads only MenuState and never touches the link. draw_lobby_body sends
 * Bluetooth and Devices down the nearby path, and the three online screens down a path that draws
 * a shared status line first, then the code keypad, the room list or the host/join choice, and
 * last the link figures once a link is waiting or connected. Every helper draws at col.y and moves
 * it down, so the order of calls is the layout's order from top to bottom. Long room and device
 * lists are split into pages of PAGE_ROWS, and list actions carry their index as a byte.
 */
#include "ui/online_menu.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/localization.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

namespace {

using namespace data::ui_text;
using render::FlatBatch;

// Rows per page in the room and device lists; last_page and both list loops divide by it.
constexpr std::size_t PAGE_ROWS = 4;
// Digits in a room code: code_places shows this many places, and Connect is passed true only when
// the entry has exactly this many characters.
constexpr std::size_t CODE_PLACES = 6;
// The longest status texts of the link take two lines in each language.
constexpr std::size_t STATUS_LINES = 2;

// Index of the last page, clamped to 255 so it fits the byte page fields; no items still gives
// page 0. E.g. 9 rooms: (9 - 1) / 4 = 2, so pages 0..2.
std::uint8_t last_page(std::size_t count) {
  return count == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::size_t>((count - 1) / PAGE_ROWS, 255));
}

// The status line of a lobby: the App's text, or the screen's hint. It keeps
// room for STATUS_LINES lines (or the hint's, if more) whatever it says, so
// that a failure in place of the hint leaves the buttons below where the
// player saw them a moment ago.
void status_line(FormColumn& col, const LobbyState& lobby, std::string_view fallback, float W, float H) {
  const std::string text = translate_message(lobby.status_text.empty() ? fallback : lobby.status_text);
  col.paragraph(text, W, H, lobby.status_is_error ? GOLD : MUTED);
  const std::size_t lines = col.lines_of(text);
  // The room is measured on the fallback even when the App's text replaces it, so it stays the
  // same either way. E.g. a one-line error where a one-line hint was: room = max(2, 1) = 2, lines
  // = 1, so the cursor drops one more line pitch.
  const std::size_t room = std::max(STATUS_LINES, col.lines_of(translate_message(fallback)));
  if (lines < room) col.y += static_cast<float>(room - lines) * col.line_pitch();
}

void ready_lines(FormColumn& col, const MenuState& state, float W, float H) {
  // The side is clamped to 0 or 1 so that both me and 1 - me index the two-slot ready array.
  const std::uint8_t me = std::min<std::uint8_t>(state.local_side, 1);
  auto line = [&](std::string_view who, bool ready) {
    // Both the name and the state are translated separately, then joined as "name: state".
    std::string text = data::fill_template("{}: {}", {translate(who), translate(ready ? "готов"_ru : "ещё не готов"_ru)});
    col.paragraph(text, W, H, MUTED);
  };
  line("Вы"_ru, state.lobby.ready[me]);
  line("Друг"_ru, state.lobby.ready[1 - me]);
}

std::string_view ready_label(const MenuState& state) {
  // The button toggles: while the local side is ready it offers to withdraw readiness.
  return state.lobby.ready[std::min<std::uint8_t>(state.local_side, 1)] ? "Отменить готовность"_ru : "Я готов"_ru;
}

// The row the cursor moves past, returned before the move.
float next_row(FormColumn& col) {
  col.y += col.row_height + col.gap;
  // E.g. y 100, row height 50, gap 10: y becomes 160 and 100 is returned as the row's top.
  return col.y - col.row_height - col.gap;
}

void draw_online(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  const LobbyState& lobby = state.lobby;
  ButtonList& list = hud.buttons;
  // A connected peer wins over waiting; only a session with neither offers the host, join and find
  // buttons.
  if (lobby.peer_connected) {
    col.paragraph(lobby.room_code, W, H, GOLD);
    col.paragraph("Соперник подключён"_ru, W, H, NEAR_WHITE);
    ready_lines(col, state, W, H);
    form_button(list, col, act(UiActionId::OnlineReady), W, H, ready_label(state), true);
  } else if (lobby.waiting) {
    // While waiting, the heading depends on whether a room code has arrived yet.
    col.paragraph(lobby.room_code.empty() ? "Соединяем игроков"_ru : "Код вашей комнаты"_ru, W, H, NEAR_WHITE);
    col.paragraph(lobby.room_code, W, H, GOLD);
    col.paragraph("Ожидаем второго игрока"_ru, W, H, NEAR_WHITE);
    col.paragraph("Для матча оба нажимают «Я готов»."_ru, W, H, MUTED);
  } else {
    form_button(list, col, act(UiActionId::OnlineHost), W, H, "Создать комнату"_ru, true);
    form_button(list, col, act(UiActionId::OnlineJoin), W, H, "Ввести код друга"_ru, false);
    form_button(list, col, act(UiActionId::OnlineFind), W, H, "Найти соперника"_ru, false);
  }
}

void draw_code_entry(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  const float unit = col.unit;
  const float s = unit_of(W);
  // The first row holds the code display; next_row claims it and returns its top.
  const float y = next_row(col);
  fitted_label(col.batch, code_places(state.lobby.code_entry), 4 * unit, {col.x, y, col.width, col.row_height}, W, H,
               GOLD);
  // Three key columns share the width less two gaps. E.g. width 320, gap 10: kw = 100 and key_x(2)
  // = x + 220.
  const float kw = (col.width - 2 * col.gap) / 3;
  auto key_x = [&](int c) { return col.x + static_cast<float>(c) * (kw + col.gap); };
  // Each digit key registers a button carrying its digit, then draws the panel and the numeral
  // inset 12 by 8 units.
  auto digit_key = [&](std::uint8_t d, int c, float row_y) {
    PixelRect rect{key_x(c), row_y, kw, col.row_height};
    hud.buttons.push_back({act(UiActionId::OnlineDigit, d), rect.x, rect.y, rect.w, rect.h});
    col.batch.panel(rect.x, rect.y, rect.w, rect.h, 16 * s, W, H, BUTTON_REST);
    fitted_label(col.batch, std::string(1, static_cast<char>('0' + d)), 2.3f * unit,
                 {rect.x + 12 * s, rect.y + 8 * s, kw - 24 * s, col.row_height - 16 * s}, W, H, NEAR_WHITE);
  };
  for (int r = 0; r < 3; ++r) {
    const float row_y = next_row(col);
    // Row r, column c holds 3r + c + 1, giving rows 1-2-3, 4-5-6, 7-8-9.
    for (int c = 0; c < 3; ++c) digit_key(static_cast<std::uint8_t>(3 * r + c + 1), c, row_y);
  }
  // The last row puts 0 in the middle column and the erase key on the right, leaving the left
  // column empty.
  const float row_y = next_row(col);
  digit_key(0, 1, row_y);
  labelled_button(hud.buttons, col.batch, act(UiActionId::OnlineBackspace), {key_x(2), row_y, kw, col.row_height},
                  W, H, "Стереть"_ru, false, true);
  // Connect goes below the keypad, passing whether all CODE_PLACES digits are typed.
  form_button(hud.buttons, col, act(UiActionId::OnlineConnect), W, H, "Подключиться"_ru,
              state.lobby.code_entry.size() == CODE_PLACES);
}

void draw_rooms(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  const LobbyState& lobby = state.lobby;
  ButtonList& list = hud.buttons;
  const std::uint8_t last = last_page(lobby.rooms.size());
  // A stored page beyond the list, such as after the list shrank, is drawn as the last page.
  const std::uint8_t page = std::min(lobby.room_page, last);
  if (lobby.rooms.empty()) {
    col.paragraph(lobby.waiting ? "Обновляем список…"_ru : "Создайте открытую комнату или обновите список."_ru, W, H,
                  MUTED);
  } else {
    const std::uint8_t lang = current_language_id();
    // Only the current page's rows are drawn; e.g. page 1 of 9 rooms gives indices 4..7.
    for (std::size_t i = page * PAGE_ROWS; i < std::min(lobby.rooms.size(), (page + 1) * PAGE_ROWS); ++i) {
      if (i > 255) break;  // no index to press it by
      form_button(list, col, act(UiActionId::OnlineRoom, static_cast<std::uint8_t>(i)), W, H,
                  translate_template(lang, "Комната {}"_ru, {lobby.rooms[i]}), false);
    }
  }
  // The paging row appears only with more than one page: a square previous arrow, the page of
  // pages label between, and a square next arrow.
  if (last > 0) {
    const float y = next_row(col);
    const float rh = col.row_height;
    icon_button(list, col.batch, act(UiActionId::OnlinePrevious), {col.x, y, rh, rh}, W, H, -1, 0, true);
    fitted_label(col.batch,
                 data::fill_template("{} / {}", {std::to_string(page + 1), std::to_string(last + 1)}),
                 2 * col.unit, {col.x + rh, y, col.width - 2 * rh, rh}, W, H, MUTED);
    icon_button(list, col.batch, act(UiActionId::OnlineNext), {col.x + col.width - rh, y, rh, rh}, W, H, 1, 0, true);
  }
  // Refresh is left out while waiting; the empty list's text also changes with waiting.
  if (!lobby.waiting) form_button(list, col, act(UiActionId::OnlineRefresh), W, H, "Обновить список"_ru, false);
  form_button(list, col, act(UiActionId::OnlineOpen), W, H, "Создать открытую комнату"_ru, true);
}

void draw_nearby(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  const LobbyState& lobby = state.lobby;
  ButtonList& list = hud.buttons;
  // The nearby screens share the status line, and its reserved height, with the online ones.
  status_line(col, lobby, "Вместе в одной комнате, без интернета."_ru, W, H);
  if (lobby.peer_connected) {
    col.paragraph(lobby.peer_text, W, H, NEAR_WHITE);
    ready_lines(col, state, W, H);
    form_button(list, col, act(UiActionId::BluetoothReady), W, H, ready_label(state), true);
  } else if (state.screen == MenuScreen::Devices) {
    // The device page is used as given; rows run from its first index to the end of that page or
    // of the list.
    const std::size_t first = static_cast<std::size_t>(lobby.device_page) * PAGE_ROWS;
    for (std::size_t i = first; i < std::min(lobby.devices.size(), first + PAGE_ROWS); ++i) {
      if (i > 255) break;  // no index to press it by
      form_button(list, col, act(UiActionId::BluetoothPeer, static_cast<std::uint8_t>(i)), W, H, lobby.devices[i],
                  false);
    }
    if (lobby.devices.empty()) col.paragraph("Сопрягите телефоны в настройках Bluetooth."_ru, W, H, MUTED);
    form_button(list, col, act(UiActionId::BluetoothRefresh), W, H, "Обновить"_ru, false);
    form_button(list, col, act(UiActionId::BluetoothPair), W, H, "Сопрячь"_ru, false);
    // Previous and Next appear only when the devices fill more than one page.
    if (lobby.devices.size() > PAGE_ROWS) {
      form_button(list, col, act(UiActionId::BluetoothPrevious), W, H, "Предыдущие"_ru, false);
      form_button(list, col, act(UiActionId::BluetoothNext), W, H, "Следующие"_ru, false);
    }
  } else if (lobby.waiting) {
    // Not twice: the host's link says the same in the status line.
    if (lobby.status_text != "Ожидаем второго игрока"_ru) col.paragraph("Ожидаем второго игрока"_ru, W, H, NEAR_WHITE);
  } else {
    // The idle nearby screen: host and join buttons, each followed by the hint for the phone that
    // presses it.
    form_button(list, col, act(UiActionId::BluetoothHost), W, H, "Создать комнату"_ru, true);
    col.paragraph("На первом телефоне"_ru, W, H, MUTED);
    form_button(list, col, act(UiActionId::BluetoothJoin), W, H, "Подключиться"_ru, false);
    col.paragraph("На втором телефоне"_ru, W, H, MUTED);
    col.paragraph("Подтвердите одинаковый код сопряжения"_ru, W, H, MUTED);
    col.paragraph("в системном окне на обоих телефонах."_ru, W, H, MUTED);
  }
}

}  // namespace

// Place i shows the typed character or a dash, places joined by single spaces; characters past the
// sixth are not shown. E.g. "123" gives "1 2 3 — — —".
std::string code_places(std::string_view entry) {
  std::string out;
  for (std::size_t i = 0; i < CODE_PLACES; ++i) {
    if (i) out += ' ';
    if (i < entry.size()) {
      out += entry[i];
    } else {
      out += "—";
    }
  }
  return out;
}

void draw_online_title(ButtonList& list, FlatBatch& batch, MenuScreen screen, const PixelRect& content, float W,
                       float H) {
  const float s = unit_of(W);
  // The cross is square, 48 units wide but never under 44 pixels.
  const float bw = std::max(48 * s, 44.0f);
  labelled_button(list, batch, act(UiActionId::OnlineCancel), {content.x + content.w - bw, content.y, bw, bw}, W, H,
                  "×", false, true);
  // OnlineCode and OnlineRooms get their own titles; every other screen, Online included, gets the
  // default.
  std::string_view title = screen == MenuScreen::OnlineCode    ? "Код комнаты"_ru
                           : screen == MenuScreen::OnlineRooms ? "Найти соперника"_ru
                                                               : "Игра онлайн"_ru;
  // The title box leaves bw + 8 units on both sides, so it stays centred while clearing the cross.
  fitted_label(batch, translate(title), 3.6f * s, {content.x + bw + 8 * s, content.y, content.w - 2 * (bw + 8 * s), bw},
               W, H, NEAR_WHITE);
}

void draw_lobby_body(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  const LobbyState& lobby = state.lobby;
  // The first switch sends nearby screens to their own path and returns on non-lobby screens, so
  // only the three online screens reach the status line below.
  switch (state.screen) {
    case MenuScreen::Bluetooth: case MenuScreen::Devices: draw_nearby(hud, col, state, W, H); return;
    case MenuScreen::Online: case MenuScreen::OnlineCode: case MenuScreen::OnlineRooms: break;
    case MenuScreen::Home: case MenuScreen::Closed: case MenuScreen::Pause: case MenuScreen::Settings:
    case MenuScreen::Language: case MenuScreen::Leave: case MenuScreen::Library: case MenuScreen::Waves:
    case MenuScreen::Campaign: case MenuScreen::Mission:
      return;
  }
  status_line(col, lobby,
              state.screen == MenuScreen::OnlineCode ? "Попросите друга создать комнату и введите код."_ru
                                                     : "Играйте с другом через интернет или найдите соперника."_ru,
              W, H);
  // The online status line is already drawn; each online screen's controls go beneath it.
  switch (state.screen) {
    case MenuScreen::OnlineCode: draw_code_entry(hud, col, state, W, H); break;
    case MenuScreen::OnlineRooms: draw_rooms(hud, col, state, W, H); break;
    case MenuScreen::Online: draw_online(hud, col, state, W, H); break;
    // Left above.
    case MenuScreen::Home: case MenuScreen::Closed: case MenuScreen::Pause: case MenuScreen::Settings:
    case MenuScreen::Language: case MenuScreen::Bluetooth: case MenuScreen::Devices: case MenuScreen::Leave:
    case MenuScreen::Library: case MenuScreen::Waves: case MenuScreen::Campaign: case MenuScreen::Mission:
      break;
  }
  // The link's figures close the body only while a link exists.
  if (lobby.waiting || lobby.peer_connected) col.paragraph(lobby.link_detail, W, H, MUTED);
}

// The bottom button cancels a started link; otherwise it goes back.
std::string_view online_bottom_label(const LobbyState& lobby) {
  return lobby.waiting || lobby.peer_connected ? "Отменить"_ru : "Назад"_ru;
}

}  // namespace pel::ui
