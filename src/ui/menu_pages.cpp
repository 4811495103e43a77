/*
 * Draws the menu screens that are not drawn elsewhere: Home as a fixed stack of rows pinned to the
 * bottom of the play area, and every other menu screen as a framed card with a scrolling body.
 * draw_menu_screens is the entry point. It clears the hud's button list, so the pressable buttons
 * for a frame are exactly those drawn in it. A framed card draws its body into a separate
 * FormColumn batch, then clips that batch and its buttons to the body rectangle and stores the
 * scroll range in hud.form_scroll. The caller's FormScrollKey is compared each frame, so the
 * scroll offset resets whenever the screen or settings tab changes.
 */
#include "ui/menu_pages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "data/library.hpp"
#include "data/web_addresses.hpp"
#include "render/flat_renderer.hpp"
#include "ui/form_column.hpp"
#include "ui/localization.hpp"
#include "ui/online_menu.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

namespace {

using namespace data::ui_text;
using render::FlatBatch;

constexpr Rgba HOME_BACKDROP = with_alpha(DIMMING, 0.25f);
constexpr Rgba HOME_HEADER_PANEL{0.025f, 0.10f, 0.15f, 0.88f};
constexpr Rgba TAGLINE_PANEL{0.035f, 0.10f, 0.14f, 0.78f};
constexpr Rgba LOCAL_ROW_ACCENT{0.055f, 0.25f, 0.39f, 0.94f};
constexpr Rgba ONLINE_ROW_ACCENT{0.10f, 0.28f, 0.30f, 0.94f};
constexpr Rgba SLIDER_TRACK{0.27f, 0.36f, 0.41f, 1.0f};
constexpr Rgba SLIDER_FILL{0.20f, 0.64f, 1.0f, 1.0f};

constexpr std::uint32_t ICON_PLAY = 0;
constexpr std::uint32_t ICON_BLUETOOTH = 99;
constexpr std::uint32_t ICON_GLOBE = 100;


// Indexed by settings.difficulty. The order must match the Easy/Normal/Hard buttons of the game
// tab and the rows of DIFFICULTY_NOTES.
constexpr std::array<std::string_view, 3> DIFFICULTY_NAMES{"Легко"_ru, "Обычно"_ru, "Сложно"_ru};
// Indexed both by settings.quality and by state.effective_quality, in the same order as the
// QualityAuto..QualityHigh buttons.
constexpr std::array<std::string_view, 4> QUALITY_NAMES{"Авто"_ru, "Экономно"_ru, "Баланс"_ru, "Красиво"_ru};
// Two lines per difficulty, drawn as two muted paragraphs under the difficulty buttons.
constexpr std::array<std::array<std::string_view, 2>, 3> DIFFICULTY_NOTES{{
    {"Время освоиться и подготовить оборону."_ru, "Небольшие волны, спокойный захват площадок."_ru},
    {"Соперник чередует стройку и атаки."_ru, "Есть время подумать и изменить тактику."_ru},
    {"Быстрый захват лучших площадок."_ru, "Частые волны и активные контратаки."_ru},
}};

std::uint8_t screen_id(MenuScreen s) { return static_cast<std::uint8_t>(s); }

// Clamps the index to the last entry, so difficulty 7 with three names picks index 2.
std::string_view pick(std::span<const std::string_view> table, std::uint8_t index) {
  return table[std::min<std::size_t>(index, table.size() - 1)];
}

std::string number(std::uint64_t n) { return std::to_string(n); }

// A translated text, a name that stays as it is, and a translated text.
std::string joined(std::string_view before, std::string_view name, std::string_view after) {
  // Only the surrounding texts go through translate. The name, for example a host name, is
  // inserted verbatim.
  std::string text(translate(before));
  text += name;
  text += translate(after);
  return text;
}

// --- Home ------------------------------------------------------------------

void draw_home(Hud& hud, FlatBatch& batch, const MenuSettings& settings, float W, float H) {
  // Sizes scale with the layout unit but never drop below touch-sized minimums. With s = 0.4, the
  // row height r is max(35.2, 44) = 44.
  const float s = unit_of(W);
  const float r = std::max(88 * s, 44.0f);
  const float b = std::max(50 * s, 44.0f);
  const float g = std::max(12 * s, 6.0f);
  const float top = 0.06f * H;
  ButtonList& list = hud.buttons;

  dim_screen(batch, W, H, HOME_BACKDROP);
  batch.panel(24 * s, top, W - 48 * s, 154 * s, 32 * s, W, H, HOME_HEADER_PANEL);
  fitted_label(batch, "PELMARK", 4.6f * s, {48 * s, top + 24 * s, W - 96 * s, 36 * s}, W, H, NEAR_WHITE);
  fitted_label(batch, translate("Пелмарки"_ru), 9.4f * s, {48 * s, top + 65 * s, W - 96 * s, 70 * s}, W, H, GOLD);
  batch.panel(42 * s, top + 162 * s, W - 84 * s, 36 * s, 16 * s, W, H, TAGLINE_PANEL);
  fitted_label(batch, translate("Башни защищают. Отряды развивают доход."_ru), 1.7f * s,
         {52 * s, top + 169 * s, W - 104 * s, 20 * s}, W, H, NEAR_WHITE);

  // The stack is placed from the bottom up. It holds four rows of r, two button rows of b, six
  // gaps and a 52s margin. The record line then ends at H − 32s, just above the version label at H
  // − 30s.
  const float y0 = H - (52 * s + 2 * b + 6 * g + 4 * r);
  auto row = [&](int i) { return PixelRect{24 * s, y0 + static_cast<float>(i) * (r + g), W - 48 * s, r}; };
  const std::uint8_t lang = current_language_id();
  std::string against =
      translate_template(lang, "Против командира / {}"_ru, {translate(pick(DIFFICULTY_NAMES, settings.difficulty))});
  settings_row(list, batch, act(UiActionId::CampaignOpen), row(0), W, H, "Кампания"_ru,
               "10 уровней / начинаем с обучения"_ru, GOLD, ICON_PLAY);
  settings_row(list, batch, act(UiActionId::MenuPlay), row(1), W, H, "Одиночная игра"_ru, against, GOLD, ICON_PLAY);
  settings_row(list, batch, act(UiActionId::MenuBluetooth), row(2), W, H, "Играть рядом"_ru,
               "Два телефона / Bluetooth"_ru, LOCAL_ROW_ACCENT, ICON_BLUETOOTH);
  settings_row(list, batch, act(UiActionId::MenuOnline), row(3), W, H, "Играть онлайн"_ru,
               "Друг по коду / поиск соперника"_ru, ONLINE_ROW_ACCENT, ICON_GLOBE);

  const float y4 = y0 + 4 * (r + g);
  const float y5 = y4 + b + g;
  // Three equal buttons share the width left after two 24s outer margins and two 12s gaps (72s in
  // all). They are placed at 24s, 36s + w3 and 48s + 2·w3.
  const float w3 = (W - 72 * s) / 3;
  labelled_button(list, batch, act(UiActionId::LibraryOpen), {24 * s, y4, W - 48 * s, b}, W, H,
                  data::library_content::library_label("library", lang), false, true);
  // The badge is drawn after the library button, inside its left end.
  batch.help_badge({38 * s, y4 + 7 * s, 36 * s, 36 * s}, W, H);
  labelled_button(list, batch, act(UiActionId::MenuSettings), {24 * s, y5, w3, b}, W, H, "Настройки"_ru, false,
                  true);
  labelled_button(list, batch, act(UiActionId::MenuLanguage), {36 * s + w3, y5, w3, b}, W, H, "Язык"_ru, false,
                  true);
  labelled_button(list, batch, act(UiActionId::MenuExit), {48 * s + 2 * w3, y5, w3, b}, W, H, "Выйти"_ru, false,
                  true);

  // The sum is taken in 64 bits. With zero matches, a prompt is shown instead of the win record.
  std::uint64_t matches = static_cast<std::uint64_t>(settings.wins) + settings.losses;
  std::string record = matches > 0 ? translate_template(lang, "Побед: {} / Матчей: {}"_ru,
                                                        {number(settings.wins), number(matches)})
                                   : std::string(translate("Проведите игрушки через ворота соперника"_ru));
  fitted_label(batch, record, 1.8f * s, {24 * s, y5 + b + g, W - 48 * s, 20 * s}, W, H, NEAR_WHITE);
  fitted_label(batch, translate_template(lang, "Версия {}"_ru, {GAME_VERSION_TEXT}), 1.4f * s,
         {24 * s, H - 30 * s, W - 48 * s, 16 * s}, W, H, MUTED);
}

// --- Framed screens ----------------------------------------------------------

struct Frame {
  // s is the layout unit, m the outer margin, p the padding, gc the gap and rh the row height,
  // each with a pixel floor. top and avail describe the free band left between the cutouts.
  float s = 1, m = 0, p = 0, gc = 0, rh = 0;
  float top = 0, avail = 1;
  PixelRect content;
  float content_bottom = 0;
};

// With s = 1 this gives m = 8, p = 12, gc = 8 and rh = 48, so the content starts at x = 20 and is
// W − 40 wide.
Frame frame_of(float W, float H, std::span<const PixelRect> cutouts) {
  Frame f;
  f.s = unit_of(W);
  f.m = 8 * f.s;
  f.p = std::max(12 * f.s, 8.0f);
  f.gc = std::max(8 * f.s, 6.0f);
  f.rh = std::max(48 * f.s, 44.0f);
  const FreeBand band = free_band(H, f.s, cutouts);
  const float top = band.top;
  f.top = top;
  // Clamped to at least 1 so a band fully covered by cutouts still gives a positive height.
  f.avail = std::max(band.bottom - top, 1.0f);
  f.content = {f.m + f.p, top + f.p, W - 2 * f.m - 2 * f.p, f.avail - 2 * f.p};
  f.content_bottom = top + f.avail - f.p;
  return f;
}

// close serves both the header's close button and the bottom button; bottom_label is the text on
// that bottom button.
struct CardSpec {
  std::string_view title;
  UiAction close;
  std::string_view bottom_label;
};

// Screens without a card of their own reach the fallback below. For the online screens the empty
// title is left to draw_online_title, and the close action is OnlineCancel.
CardSpec card_of(MenuScreen screen) {
  switch (screen) {
    case MenuScreen::Pause: return {"Пауза"_ru, act(UiActionId::MenuResume), "Продолжить"_ru};
    case MenuScreen::Settings: return {"Настройки"_ru, act(UiActionId::MenuBack), "Готово"_ru};
    case MenuScreen::Language: return {"Язык"_ru, act(UiActionId::MenuBack), "Готово"_ru};
    // Both Bluetooth screens share one title and cancel the Bluetooth search when closed.
    case MenuScreen::Bluetooth: case MenuScreen::Devices:
      return {"Игра рядом"_ru, act(UiActionId::BluetoothCancel), "Назад"_ru};
    case MenuScreen::Leave: return {"Выйти из матча?"_ru, act(UiActionId::MenuBack), "Назад"_ru};
    case MenuScreen::Online: case MenuScreen::OnlineCode: case MenuScreen::OnlineRooms:
    // No card of their own: draws_menu_screen leaves them out, Home is drawn whole.
    case MenuScreen::Home: case MenuScreen::Closed: case MenuScreen::Library: case MenuScreen::Waves:
    case MenuScreen::Campaign: case MenuScreen::Mission:
      break;
  }
  // The online lobby's card takes its title from its body.
  return {"", act(UiActionId::OnlineCancel), "Назад"_ru};
}

bool is_online_screen(MenuScreen s) {
  return s == MenuScreen::Online || s == MenuScreen::OnlineCode || s == MenuScreen::OnlineRooms;
}

void draw_pause(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  col.paragraph(state.networked ? "Матч приостановлен для обоих"_ru : "Можно немного передохнуть"_ru, W, H,
                MUTED);
  ButtonList& list = hud.buttons;
  form_button(list, col, act(UiActionId::MenuResume), W, H, "Продолжить"_ru, true);
  form_button(list, col, act(UiActionId::MenuSettings), W, H, "Настройки"_ru, false);
  form_button(list, col, act(UiActionId::MenuLanguage), W, H, "Язык"_ru, false);
  form_button(list, col, act(UiActionId::LibraryOpen), W, H, data::library_content::library_label("library", current_language_id()),
              false);
  form_button(list, col, act(UiActionId::MenuLeave), W, H, "В главное меню"_ru, false);
}

void draw_slider(Hud& hud, FormColumn& col, UiActionId id, std::string_view label, std::uint8_t value, float W,
                 float H) {
  // The value is clamped to 100 and mapped to a share of 0..1. A stored 150 draws a full fill with
  // the knob at the right end. The fill is skipped at 0, leaving only the track and the knob.
  std::uint8_t v = std::min<std::uint8_t>(value, 100);
  std::string line = data::fill_template("{}: {}%", {translate(label), number(v)});
  col.paragraph(line, W, H, NEAR_WHITE);
  // The whole track row is a single button carrying the slider's action, placed under the label
  // paragraph.
  hud.buttons.push_back({act(id), col.x, col.y, col.width, col.row_height});
  float mid = col.y + col.row_height / 2;
  float share = static_cast<float>(v) / 100.0f;
  col.batch.rounded_rect(col.x, mid - 3, col.width, 6, 3, W, H, SLIDER_TRACK);
  if (v > 0) col.batch.rounded_rect(col.x, mid - 3, col.width * share, 6, 3, W, H, SLIDER_FILL);
  col.batch.polygon_disc(col.x + col.width * share, mid, 8, W, H, NEAR_WHITE);
  // The row is placed by hand rather than through form_button, so the column cursor is advanced
  // here.
  col.y += col.row_height + col.gap;
}

void draw_settings(Hud& hud, FormColumn& col, const MenuState& state, const MenuSettings& settings, float W,
                   float H) {
  ButtonList& list = hud.buttons;
  const std::uint8_t lang = current_language_id();
  constexpr std::array<std::pair<UiActionId, std::string_view>, 4> TABS{{
      {UiActionId::SettingsGame, "Игра"_ru},
      {UiActionId::SettingsVideo, "Графика"_ru},
      {UiActionId::SettingsAudio, "Звук"_ru},
      {UiActionId::SettingsPrivacy, "Данные"_ru},
  }};
  // Four tabs share the column width minus three gaps. The active one is the tab whose index
  // equals state.settings_tab.
  float tw = (col.width - 3 * col.gap) / 4;
  for (std::size_t i = 0; i < TABS.size(); ++i) {
    PixelRect rect{col.x + static_cast<float>(i) * (tw + col.gap), col.y, tw, col.row_height};
    labelled_button(list, col.batch, act(TABS[i].first), rect, W, H, TABS[i].second, i == state.settings_tab, true);
  }
  col.y += col.row_height + col.gap;

  // Tab 0 is game, 1 graphics, 2 sound; any other value shows the privacy page.
  switch (state.settings_tab) {
    case 0: {
      col.paragraph("Сложность командира"_ru, W, H, NEAR_WHITE);
      constexpr std::array<UiActionId, 3> LEVELS{UiActionId::DifficultyEasy, UiActionId::DifficultyNormal,
                                                 UiActionId::DifficultyHard};
      for (std::size_t i = 0; i < LEVELS.size(); ++i) {
        form_button(list, col, act(LEVELS[i]), W, H, DIFFICULTY_NAMES[i], i == settings.difficulty);
      }
      // Clamped to 2 so an out-of-range difficulty still finds a pair of notes.
      const auto& notes = DIFFICULTY_NOTES[std::min<std::size_t>(settings.difficulty, 2)];
      col.paragraph(notes[0], W, H, MUTED);
      col.paragraph(notes[1], W, H, MUTED);
      // The footnote chooses networked first, then a running match, then the idle case.
      col.paragraph(state.networked       ? "В сетевом матче оба игрока в равных условиях."_ru
                    : state.match_running ? "Новая сложность — со следующего матча."_ru
                                          : "Выбор сохранится для следующих матчей."_ru,
                    W, H, GOLD);
      // Both branches send the same EnvironmentLocation action. The button is highlighted and its
      // label and note change with settings.network_location.
      if (settings.network_location) {
        form_button(list, col, act(UiActionId::EnvironmentLocation), W, H, "Освещение: по региону"_ru, true);
        col.paragraph("Регион устройства или приблизительно по IP."_ru, W, H, MUTED);
      } else {
        form_button(list, col, act(UiActionId::EnvironmentLocation), W, H, "Освещение: по часовому поясу"_ru, false);
        col.paragraph("Без геолокации и запросов к сервису региона."_ru, W, H, MUTED);
      }
      break;
    }
    case 1: {
      constexpr std::array<UiActionId, 4> QUALITIES{UiActionId::QualityAuto, UiActionId::QualityLow,
                                                    UiActionId::QualityMedium, UiActionId::QualityHigh};
      for (std::size_t i = 0; i < QUALITIES.size(); ++i) {
        form_button(list, col, act(QUALITIES[i]), W, H, QUALITY_NAMES[i], i == settings.quality);
      }
      col.paragraph(translate_template(lang, "Сейчас: {} / интерфейс всегда чёткий"_ru,
                                       {translate(pick(QUALITY_NAMES, state.effective_quality))}),
                    W, H, MUTED);
      col.paragraph("Постоянный наклон над плечом игрока."_ru, W, H, MUTED);
      col.paragraph("Один или два пальца — сдвиг поля."_ru, W, H, MUTED);
      col.paragraph("Щипок или колесо мыши — масштаб."_ru, W, H, MUTED);
      form_button(list, col, act(UiActionId::ViewReset), W, H, "Вернуть исходный вид"_ru, false);
      break;
    }
    case 2:
      draw_slider(hud, col, UiActionId::SoundMaster, "Общая громкость"_ru, settings.master, W, H);
      draw_slider(hud, col, UiActionId::SoundMusic, "Музыка"_ru, settings.music, W, H);
      draw_slider(hud, col, UiActionId::SoundEffects, "Эффекты"_ru, settings.sfx, W, H);
      draw_slider(hud, col, UiActionId::SoundVoices, "Голоса"_ru, settings.voices, W, H);
      break;
    default: {
      col.paragraph("Конфиденциальность"_ru, W, H, NEAR_WHITE);
      col.paragraph("Прогресс и настройки хранятся на устройстве. Аккаунтов, рекламы и встроенных покупок нет."_ru,
                    W, H, MUTED);
      col.paragraph(
          "Для онлайн-матча сервер получает IP и игровые команды. Соединение защищено; команды нужны для синхронизации матча."_ru,
          W, H, MUTED);
      col.paragraph(
          "Освещение по умолчанию использует часовой пояс без геолокации. Уточнение региона можно включить во вкладке «Игра»."_ru,
          W, H, MUTED);
      col.paragraph(joined("При включении используются доступная системная позиция или HTTPS-запрос к "_ru,
                           data::IP_LOCATION_HOST, ". Сервис видит IP и возвращает примерный регион."_ru),
                    W, H, MUTED);
      col.paragraph(
          "Координаты не передаются сопернику. Отключение прекращает новые запросы. Часы и свет по часовому поясу продолжают работать."_ru,
          W, H, MUTED);
      col.paragraph(joined("Полная политика и форма обращений доступны на "_ru, data::GAME_SITE_HOST,
                           ". Удаление данных приложения удаляет местный прогресс."_ru),
                    W, H, MUTED);
      form_button(list, col, act(UiActionId::PrivacyWebsite), W, H, "Политика на сайте"_ru, true);
      col.paragraph(data::privacy_page_address(static_cast<data::Language>(lang)), W, H, MUTED);
      break;
    }
  }
}

void draw_language(Hud& hud, FormColumn& col, const MenuSettings& settings, float W, float H) {
  // The order matches settings.language ids 0 ru, 1 en, 2 zh. Each name is given in its own
  // language rather than through the Russian source text.
  constexpr std::array<std::pair<UiActionId, std::string_view>, 3> LANGUAGES{{
      {UiActionId::LanguageRu, "Русский"_ru},
      // The language's own name in every language.
      {UiActionId::LanguageEn, "English"},
      {UiActionId::LanguageZh, CHINESE_OWN_NAME},
  }};
  // The highlighted button is the one whose index equals settings.language.
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    form_button(hud.buttons, col, act(LANGUAGES[i].first), W, H, LANGUAGES[i].second, i == settings.language);
  }
  col.paragraph("Язык меняется сразу и сохраняется на устройстве."_ru, W, H, MUTED);
}

void draw_leave(Hud& hud, FormColumn& col, const MenuState& state, float W, float H) {
  col.paragraph(state.networked ? "Вы завершите соединение с соперником."_ru : "Текущий матч завершится без победы."_ru,
                W, H, MUTED);
  form_button(hud.buttons, col, act(UiActionId::MenuBack), W, H, "Остаться"_ru, true);
  form_button(hud.buttons, col, act(UiActionId::MenuConfirmLeave), W, H, "Выйти из матча"_ru, false);
}

// The steps run in a fixed order: panel and header, body rectangle, scroll key check, body drawn
// into its own column batch, scroll range and button clipping, then the scroll thumb and the
// unclipped bottom button.
void draw_framed(Hud& hud, FormScrollKey& key, FlatBatch& batch, const MenuState& state,
                 const MenuSettings& settings, float W, float H, std::span<const PixelRect> cutouts) {
  const Frame f = frame_of(W, H, cutouts);
  ButtonList& list = hud.buttons;
  dim_screen(batch, W, H, DIMMING);
  batch.panel(f.m, f.top, W - 2 * f.m, f.avail, 28 * f.s, W, H, PANEL);
  CardSpec spec = card_of(state.screen);
  // Online screens draw their own title and take the bottom label from the lobby state. The other
  // screens get a standard card header with the spec's title and close action.
  if (is_online_screen(state.screen)) {
    draw_online_title(list, batch, state.screen, f.content, W, H);
    spec.bottom_label = online_bottom_label(state.lobby);
  } else {
    card(list, batch, {f.content.x, f.content.y, f.content.w, f.s}, W, H, spec.title, "", spec.close, NO_ACTION);
  }

  // The body begins below the header row and ends one row and one gap above the content bottom,
  // leaving room for the bottom button. Its height is kept at least 1.
  const float y0 = f.content.y + f.rh + f.m + f.gc;
  const float body_bottom = f.content_bottom - f.rh - f.gc;
  const PixelRect body{f.content.x, y0, f.content.w, std::max(1.0f, body_bottom - y0)};
  hud.form_scroll.body = body;
  FormScrollKey now{screen_id(state.screen), state.settings_tab};
  // A different screen or settings tab opens scrolled to the top.
  if (key != now) {
    hud.form_scroll.offset = 0;
    key = now;
  }
  // A non-finite stored offset is treated as 0 rather than moving the column.
  const float scroll = std::isfinite(hud.form_scroll.offset) ? hud.form_scroll.offset : 0.0f;

  // The body goes into the column's own batch so it can be clipped to the body rectangle later
  // with push_clipped.
  FormColumn col;
  col.batch.vertices.reserve(FORM_VERTICES);
  col.batch.glass_panels = 1;
  col.x = f.content.x;
  // The column starts shifted up by the scroll offset.
  col.y = y0 - scroll;
  col.width = f.content.w;
  col.unit = std::max(f.s, 0.75f);
  col.gap = f.gc;
  col.row_height = f.rh;
  const float start_y = col.y;
  // Buttons before this index (the header) are left out of the body clipping below.
  const std::size_t first_button = list.size();

  switch (state.screen) {
    case MenuScreen::Pause: draw_pause(hud, col, state, W, H); break;
    case MenuScreen::Settings: draw_settings(hud, col, state, settings, W, H); break;
    case MenuScreen::Language: draw_language(hud, col, settings, W, H); break;
    case MenuScreen::Leave: draw_leave(hud, col, state, W, H); break;
    case MenuScreen::Bluetooth: case MenuScreen::Devices: case MenuScreen::Online: case MenuScreen::OnlineCode:
    case MenuScreen::OnlineRooms:
      draw_lobby_body(hud, col, state, W, H);
      break;
    // Not framed: Home is drawn whole, the rest draw no menu card.
    case MenuScreen::Home: case MenuScreen::Closed: case MenuScreen::Library: case MenuScreen::Waves:
    case MenuScreen::Campaign: case MenuScreen::Mission:
      break;
  }

  // The content height is how far the column cursor moved. With 900 px of content in a 600 px
  // body, the maximum is 300 and the offset is clamped into 0..300.
  const float content_height = col.y - start_y;
  const float maximum = std::max(0.0f, content_height - body.h);
  hud.form_scroll.maximum = maximum;
  hud.form_scroll.offset = std::min(maximum, std::max(0.0f, scroll));
  // Only what shows inside the body can be pressed.
  std::size_t kept = first_button;
  // Each body button is cropped to the body rectangle, and buttons with less than
  // MIN_VISIBLE_BUTTON visible height are dropped. The kept ones are compacted in place in their
  // original order.
  for (std::size_t i = first_button; i < list.size(); ++i) {
    UiButton button = list[i];
    float y = std::max(button.y, body.y);
    float y2 = std::min(button.y + button.h, body.y + body.h);
    if (y2 - y < MIN_VISIBLE_BUTTON) continue;
    button.y = y;
    button.h = y2 - y;
    list[kept++] = button;
  }
  list.resize(kept);
  batch.push_clipped(col.batch, body, W, H);
  if (maximum > 0) {
    // The thumb length is body.h² / (maximum + body.h). A 600 px body with a maximum of 300 gives
    // a 400 px thumb that travels 200 px as the view scrolls from top to bottom.
    float thumb = body.h * body.h / (maximum + body.h);
    float shown = std::min(scroll, maximum);
    batch.rounded_rect(body.x + body.w - 3, body.y + (body.h - thumb) * shown / maximum, 3, thumb, 1.5f, W, H,
                       SCROLL_THUMB);
  }
  // Added after the clipping pass, so the bottom button is never cropped and stays pressable below
  // the body.
  labelled_button(list, batch, spec.close, {f.content.x, f.content_bottom - f.rh, f.content.w, f.rh}, W, H,
                  spec.bottom_label, false, true);
}

}  // namespace

// Screens that return false here are drawn by other code, and draw_menu_screens leaves the button
// list untouched for them. The final return covers values the switch does not name.
bool draws_menu_screen(MenuScreen screen) {
  switch (screen) {
    case MenuScreen::Closed: case MenuScreen::Library: case MenuScreen::Waves: case MenuScreen::Campaign:
    case MenuScreen::Mission:
      return false;
    case MenuScreen::Home: case MenuScreen::Pause: case MenuScreen::Settings: case MenuScreen::Language:
    case MenuScreen::Bluetooth: case MenuScreen::Devices: case MenuScreen::Online: case MenuScreen::OnlineCode:
    case MenuScreen::OnlineRooms: case MenuScreen::Leave:
      return true;
  }
  return true;
}

void draw_menu_screens(Hud& hud, FormScrollKey& scroll_key, FlatBatch& batch, const MenuState& state,
                       const MenuSettings& settings, float width, float height,
                       std::span<const PixelRect> cutouts) {
  if (!draws_menu_screen(state.screen)) return;
  // Cleared only when this code draws, so buttons from another screen's drawing survive on the
  // screens skipped above.
  hud.buttons.clear();
  if (state.screen == MenuScreen::Home) {
    draw_home(hud, batch, settings, width, height);
  } else {
    draw_framed(hud, scroll_key, batch, state, settings, width, height, cutouts);
  }
}

// Turns on Chinese glyphs for Chinese. It always carries the Chinese language name, which the
// language screen shows in every interface language.
render::GlyphChoice glyph_choice(data::Language language) {
  return {language == data::Language::Zh, std::string(CHINESE_OWN_NAME)};
}

}  // namespace pel::ui
