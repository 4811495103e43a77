/*
 * Runs the wave planner screen on a WavePlanner that holds an editable draft of orders (the card)
 * and a copy of the paid queue. apply_action edits the draft only while the card tab is shown; the
 * two tab actions work on either tab. Each frame, draw_wave_planner clears the button list and
 * refreshes the queue from the view. It then draws the panel, tabs, scrolled body and footer, and
 * stores the panel and body rectangles and max_scroll on the planner. scroll_by and report_json
 * later read those values.
 */
#include "ui/wave_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "data/enum_table.hpp"
#include "render/text.hpp"
#include "sim/digest/match_json.hpp"
#include "sim/order.hpp"
#include "sim/match/balance.hpp"
#include "ui/command_bar.hpp"
#include "ui/localization.hpp"
#include "ui/menu_pages.hpp"
#include "ui/text_wrap.hpp"

namespace pel::ui {

namespace {

using namespace data::ui_text;
using render::FlatBatch;

constexpr Rgba ROW_PANEL{0.075f, 0.17f, 0.22f, 0.65f};

// Names by unit kind id: Car, Tank, Squad, Plane, Sniper, AntiAir, Guard, Helicopter.
constexpr auto UNIT_NAMES = data::per_value<UnitKind>({"Пикап"_ru, "Танк"_ru, "Штурмовик"_ru, "Самолёт"_ru,
                                                       "Снайпер"_ru, "Зенитчик"_ru, "Защитник"_ru, "Вертолёт"_ru});

std::size_t kind_index(UnitKind kind) { return static_cast<std::size_t>(kind); }

std::string whole(double v) { return std::to_string(base::saturating_cast<std::int64_t>(v)); }

void unit_icon(FlatBatch& batch, UnitKind kind, float cx, float cy, float side, float W, float H) {
  // Half the side is passed as the icon's size.
  batch.icon(UNIT_ICON_CODES[kind_index(kind)], cx, cy, side / 2.0f, W, H);
}

// The sizes every part of the screen is laid out with.
struct Metrics {
  // s is the layout unit, B the button side (48 units, never under 44 pixels, like
  // card_header_height), p the padding, g the gap and J the text scale (never under 0.75).
  float s, B, p, g, J;
  explicit Metrics(float W)
      : s(unit_of(W)),
        B(std::fmax(48.0f * s, 44.0f)),
        p(std::fmax(12.0f * s, 8.0f)),
        g(std::fmax(8.0f * s, 6.0f)),
        J(std::fmax(s, 0.75f)) {}
};

// One row of the card tab: the squad, its delay and the buttons that edit it.
void card_row(ButtonList& buttons, FlatBatch& batch, const WavePlanner& planner, std::size_t i, const Metrics& m,
              const PixelRect& content, float top, float W, float H) {
  const WaveOrder& order = planner.draft[i];
  const float R = content.x + content.w;
  const float B = m.B, g = m.g, J = m.J;
  const std::uint8_t lang = current_language_id();
  const auto row = static_cast<std::uint8_t>(i);
  // A row has two lines: the name and the remove button at top + g, and the delay controls one
  // button height plus 2g lower.
  const float line1 = top + g, line2 = top + B + 2 * g;

  unit_icon(batch, order.kind, content.x + g + 0.4f * B, line1 + 0.5f * B, 0.76f * B, W, H);
  std::string title =
      data::fill_template("{}. {}", {std::to_string(i + 1), translate(UNIT_NAMES[kind_index(order.kind)])});
  fitted(batch, title, 2.4f * J, {content.x + B + g, line1, content.w - 2 * B - 4 * g, B}, W, H, NEAR_WHITE);
  // The remove button carries the row index in its payload.
  labelled_button(buttons, batch, act(UiActionId::WaveRemove, row), {R - B - g, line1, B, B}, W, H, "×", false, true);

  // Minus is disabled at zero delay, plus at PLAN_MAX_DELAY, and earlier and later on the first
  // and last rows; the first row's delay is shown as a start delay, the others as pauses.
  labelled_button(buttons, batch, act(UiActionId::WaveDelayLess, row), {content.x + g, line2, B, B}, W, H, "−",
                  false, order.delay_seconds > 0);
  std::string delay = translate_template(lang, i == 0 ? "Старт через {} с"_ru : "Пауза {} с"_ru,
                                         {std::to_string(order.delay_seconds)});
  fitted(batch, delay, 1.75f * J, {content.x + B + 2 * g, line2, content.w - 4 * B - 6 * g, B}, W, H, GOLD);
  labelled_button(buttons, batch, act(UiActionId::WaveDelayMore, row), {R - 3 * B - 3 * g, line2, B, B}, W, H, "+",
                  false, order.delay_seconds < PLAN_MAX_DELAY);
  // Chevrons point up (0, −1) for earlier and down for later.
  icon_button(buttons, batch, act(UiActionId::WaveEarlier, row), {R - 2 * B - 2 * g, line2, B, B}, W, H, 0.0f, -1.0f,
              i > 0);
  icon_button(buttons, batch, act(UiActionId::WaveLater, row), {R - B - g, line2, B, B}, W, H, 0.0f, 1.0f,
              i + 1 < planner.draft.size());
}

// One row of the queue tab: a paid squad, when it leaves, and its cancel button.
void queue_row(ButtonList& buttons, FlatBatch& batch, const WavePlanner& planner, std::size_t i, const Metrics& m,
               const PixelRect& content, float top, float W, float H) {
  const sim::QueuedWave& wave = planner.existing[i];
  const float R = content.x + content.w;
  const float B = m.B, g = m.g, J = m.J;
  const std::uint8_t lang = current_language_id();
  const float line1 = top + g, line2 = top + B + 2 * g;

  unit_icon(batch, wave.kind, content.x + g + 0.4f * B, line1 + 0.5f * B, 0.76f * B, W, H);
  std::string title =
      data::fill_template("{}. {}", {std::to_string(i + 1), translate(UNIT_NAMES[kind_index(wave.kind)])});
  fitted(batch, title, 2.4f * J, {content.x + B + g, line1, content.w - 2 * B - 4 * g, B}, W, H, NEAR_WHITE);
  // Cancel carries the wave's id rather than its row, so the action names that wave even if the
  // queue has moved.
  labelled_button(buttons, batch, UiAction::wave_cancel(wave.id), {R - B - g, line1, B, B}, W, H, "×", false, true);

  // The sum of this wave's wait and every earlier one, rounded up; 0 means the wave is waiting to
  // leave.
  std::uint64_t seconds = queue_leave_seconds(planner.existing, i);
  std::string paid = seconds == 0
                         ? translate_template(lang, "Оплачено {} • ждёт выхода"_ru, {whole(wave.paid)})
                         : translate_template(lang, "Оплачено {} • выход через {} с"_ru,
                                              {whole(wave.paid), std::to_string(seconds)});
  fitted(batch, paid, 1.85f * J, {content.x + g, line2, content.w - 2 * g, 0.5f * B}, W, H, GOLD);
  fitted(batch, translate("Отмена вернёт всю оплату"_ru), 1.6f * J,
         {content.x + g, line2 + 0.55f * B, content.w - 2 * g, 0.45f * B}, W, H, MUTED);
}

}  // namespace

std::optional<std::uint8_t> plan_card_of(UnitKind kind) {
  // Returns the first matching index in PLAN_CARD_KINDS, or nullopt when the kind has no card.
  for (std::size_t i = 0; i < PLAN_CARD_KINDS.size(); ++i)
    if (PLAN_CARD_KINDS[i] == kind) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

// --- State and editing ---------------------------------------------------------

void WavePlanner::load(std::span<const sim::QueuedWave> queued, std::span<const WaveOrder> saved, bool show_queue) {
  // Reloading always scrolls back to the top.
  draft.assign(saved.begin(), saved.end());
  existing.assign(queued.begin(), queued.end());
  queue_tab = show_queue;
  scroll = 0.0f;
}

void WavePlanner::apply_action(const UiAction& action) {
  const std::size_t n = draft.size();
  // The payload is a draft row for row edits and a card index for WaveAdd.
  const std::size_t i = action.small;
  switch (action.id) {
    case UiActionId::WaveCard:
      queue_tab = false;
      scroll = 0.0f;
      return;
    case UiActionId::WaveQueue:
      queue_tab = true;
      scroll = 0.0f;
      return;
    default:
      break;
  }
  // Draft edits are ignored while the queue tab is shown.
  if (queue_tab) return;
  switch (action.id) {
    case UiActionId::WaveAdd:
      // Refused when the draft is full or the card index is out of range; the first order starts
      // at once and later ones follow after PLAN_FOLLOW_DELAY.
      if (n >= PLAN_MAX_ORDERS || i >= PLAN_CARD_KINDS.size()) return;
      draft.push_back({PLAN_CARD_KINDS[i], n == 0 ? std::uint8_t{0} : PLAN_FOLLOW_DELAY});
      return;
    case UiActionId::WaveRemove:
      // The index checks turn out-of-range rows into no-ops.
      if (i < n) draft.erase(draft.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    case UiActionId::WaveEarlier:
      if (i > 0 && i < n) std::swap(draft[i - 1], draft[i]);
      return;
    case UiActionId::WaveLater:
      if (i + 1 < n) std::swap(draft[i], draft[i + 1]);
      return;
    case UiActionId::WaveDelayLess:
      if (i < n) {
        // Computed in int so a delay smaller than the step clamps to 0 instead of wrapping around
        // the uint8_t.
        draft[i].delay_seconds = static_cast<std::uint8_t>(std::max<int>(draft[i].delay_seconds - PLAN_DELAY_STEP, 0));
      }
      return;
    case UiActionId::WaveDelayMore:
      if (i < n) {
        draft[i].delay_seconds = static_cast<std::uint8_t>(
            std::min<int>(draft[i].delay_seconds + PLAN_DELAY_STEP, PLAN_MAX_DELAY));
      }
      return;
    default:
      return;
  }
}

bool same_plan(std::span<const WaveOrder> a, std::span<const WaveOrder> b) {
  // Compares lengths as well as elements, so plans of different sizes are never the same.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool WavePlanner::can_save(std::span<const WaveOrder> saved) const {
  // An unchanged draft cannot be saved; an empty draft always can, as a removal of the card; any
  // other must pass sim::validate_wave_plan.
  if (same_plan(draft, saved)) return false;
  return draft.empty() || sim::validate_wave_plan(draft, {});
}

void WavePlanner::scroll_by(float pixels) {
  // Non-finite deltas are ignored; the limit is the max_scroll of the last drawn frame, treated as
  // 0 if negative.
  if (!std::isfinite(pixels)) return;
  scroll = std::clamp(scroll + pixels, 0.0f, std::fmax(max_scroll, 0.0f));
}

nlohmann::json WavePlanner::report_json() const {
  nlohmann::json orders = nlohmann::json::array();
  for (const WaveOrder& o : draft) orders.push_back(data::to_json_value(o));
  nlohmann::json queued = nlohmann::json::array();
  for (const sim::QueuedWave& w : existing) queued.push_back(sim::to_json_value(w));
  return {{"orders", std::move(orders)},
          {"existing", std::move(queued)},
          {"queue_tab", queue_tab},
          {"panel", panel},
          {"scroll", scroll},
          {"max_scroll", max_scroll},
          {"body", body}};
}

// --- Costs and queue times -------------------------------------------------------

double launch_cost(std::span<const WaveOrder> orders, double unit_discount) {
  double cost = 0;
  for (const WaveOrder& o : orders) cost += sim::discounted_price(o.kind, unit_discount);
  return cost;
}

std::uint64_t queue_leave_seconds(std::span<const sim::QueuedWave> queue, std::size_t index) {
  // A saturating sum so a long queue cannot wrap; an index past the end sums the whole queue.
  std::uint32_t ticks = 0;
  for (std::size_t i = 0; i <= index && i < queue.size(); ++i) {
    ticks = base::saturating_add<std::uint32_t>(ticks, queue[i].wait_ticks);
  }
  return sim::whole_seconds_up(ticks);
}

// --- The screen ------------------------------------------------------------------

namespace {

// What every step of the planner's screen shares.
struct PlannerScreen {
  ButtonList& buttons;
  WavePlanner& planner;
  const sim::SimView& view;
  std::uint8_t side;
  float W, H;
  Metrics m;
  std::uint8_t lang;
  PixelRect content;
  float content_bottom;
};

// The panel over the free band, the battle dimmed behind it, its card and
// the two tabs; answers the content box.
PixelRect planner_panel(PlannerScreen& ps, FlatBatch& batch, std::span<const PixelRect> blocked) {
  const float s = ps.m.s, B = ps.m.B, p = ps.m.p, g = ps.m.g;
  const float W = ps.W, H = ps.H;
  const FreeBand band = free_band(H, s, blocked);
  // The panel spans the width less 8s on each side and the free band vertically, at least 1 pixel
  // tall even when the band is inverted.
  const PixelRect panel{8 * s, band.top, W - 16 * s, std::fmax(band.bottom - band.top, 1.0f)};
  dim_screen(batch, W, H, DIMMING);
  batch.panel(panel.x, panel.y, panel.w, panel.h, 28 * s, W, H, PANEL);
  ps.planner.panel = {panel.x, panel.y, panel.w, panel.h};
  const PixelRect content{panel.x + p, panel.y + p, panel.w - 2 * p, panel.h - 2 * p};
  // The header has no back button; its close button sends WaveClose.
  card(ps.buttons, batch, {content.x, content.y, content.w, s}, W, H, "План отрядов"_ru, "Бой продолжается"_ru,
       NO_ACTION, act(UiActionId::WaveClose));

  const bool queue_tab = ps.planner.queue_tab;
  // Must match the tab_top that draw_wave_planner recomputes for the body. The header is B tall
  // because Metrics::B uses the same formula as card_header_height.
  const float tab_top = content.y + B + 8 * s;
  const float tab_w = (content.w - g) / 2;
  labelled_button(ps.buttons, batch, act(UiActionId::WaveCard), {content.x, tab_top, tab_w, B}, W, H, "Карточка"_ru,
                  !queue_tab, true);
  labelled_button(ps.buttons, batch, act(UiActionId::WaveQueue), {content.x + tab_w + g, tab_top, tab_w, B}, W, H,
                  translate_template(ps.lang, "Очередь: {}"_ru, {std::to_string(ps.planner.existing.size())}),
                  queue_tab, true);
  return content;
}

// The note over the body: the lesson's hint, or what the tab does.
std::vector<std::string> planner_note(const PlannerScreen& ps, std::optional<std::string_view> lesson_hint) {
  // A non-empty lesson hint replaces the tab's note; both are translated before wrapping.
  std::string_view note = lesson_hint && !lesson_hint->empty()
                              ? translate(*lesson_hint)
                              : translate(ps.planner.queue_tab ? "Оплаченные отряды выходят во время редактирования."_ru
                                                               : "Сохранение бесплатно. Запуск — нажатием на карточку."_ru);
  std::vector<std::string> lines = wrap_text(note, ps.content.w - 2 * ps.m.g, 1.8f * ps.m.J);
  // Keeps at least one line so the note always takes one line of height.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// The card tab's kinds to add, two rows under the note.
void planner_kind_cards(PlannerScreen& ps, FlatBatch& body_batch, float y) {
  const float B = ps.m.B, g = ps.m.g, J = ps.m.J;
  const PixelRect& content = ps.content;
  const double discount = ps.view.unit_discounts[ps.side];
  // Cards are a quarter of the width less three gaps. Entries 0–3 form the first row; the rest go
  // on a second row centred as if it were three cards wide.
  const float c = (content.w - 3 * g) / 4;
  const bool room = ps.planner.draft.size() < PLAN_MAX_ORDERS;
  for (std::size_t k = 0; k < PLAN_CARD_KINDS.size(); ++k) {
    const bool first_row = k < 4;
    const float row_x = first_row ? content.x : content.x + (content.w - (3 * c + 2 * g)) / 2;
    const float x = row_x + static_cast<float>(first_row ? k : k - 4) * (c + g);
    const float top = y + (first_row ? 0.0f : B + g);
    const UnitKind kind = PLAN_CARD_KINDS[k];
    // The cards are disabled once the draft holds PLAN_MAX_ORDERS orders; each shows its icon on
    // the left and its discounted price on the right.
    labelled_button(ps.buttons, body_batch, act(UiActionId::WaveAdd, static_cast<std::uint8_t>(k)), {x, top, c, B},
                    ps.W, ps.H, "", false, room);
    unit_icon(body_batch, kind, x + 0.28f * c, top + 0.48f * B, 0.76f * B, ps.W, ps.H);
    fitted(body_batch, whole(sim::discounted_price(kind, discount)), 2 * J,
           {x + 0.51f * c, top + g, 0.46f * c, B - 2 * g}, ps.W, ps.H, GOLD);
  }
}

// The rows of orders: the draft's on the card tab, the paid queue's on the
// other, empty places numbered.
void planner_rows(PlannerScreen& ps, FlatBatch& body_batch, float y) {
  const float B = ps.m.B, g = ps.m.g, J = ps.m.J;
  const PixelRect& content = ps.content;
  const bool queue_tab = ps.planner.queue_tab;
  const std::size_t filled = queue_tab ? ps.planner.existing.size() : ps.planner.draft.size();
  // Always PLAN_MAX_ORDERS rows at a pitch of 2B + 4g; each panel is 2B + 3g tall, leaving a gap
  // g, and rows past the filled count show a numbered empty place.
  for (std::size_t i = 0; i < PLAN_MAX_ORDERS; ++i) {
    const float top = y + static_cast<float>(i) * (2 * B + 4 * g);
    body_batch.panel(content.x, top, content.w, 2 * B + 3 * g, 18 * J, ps.W, ps.H, ROW_PANEL);
    if (i >= filled) {
      fitted(body_batch, translate_template(ps.lang, "Место {}"_ru, {std::to_string(i + 1)}), 2.1f * J,
             {content.x + g, top + g, content.w - 2 * g, 2 * B + g}, ps.W, ps.H, MUTED);
    } else if (queue_tab) {
      queue_row(ps.buttons, body_batch, ps.planner, i, ps.m, content, top, ps.W, ps.H);
    } else {
      card_row(ps.buttons, body_batch, ps.planner, i, ps.m, content, top, ps.W, ps.H);
    }
  }
}

// Only what shows inside the body can be pressed.
void keep_visible_buttons(ButtonList& buttons, std::size_t first, const PixelRect& body) {
  // Compacts entries from `first` in place, clipping each to the body's vertical span and dropping
  // those with less than MIN_VISIBLE_BUTTON pixels showing. A button spanning 90..138 under a body
  // starting at 100 is kept as 100..138. Entries before `first` are untouched.
  std::size_t kept = first;
  for (std::size_t i = first; i < buttons.size(); ++i) {
    UiButton b = buttons[i];
    const float top = std::fmax(b.y, body.y);
    const float bottom = std::fmin(b.y + b.h, body.y + body.h);
    if (bottom - top < MIN_VISIBLE_BUTTON) continue;
    b.y = top;
    b.h = bottom - top;
    buttons[kept++] = b;
  }
  buttons.resize(kept);
}

// The body: drawn apart and clipped into the panel, scrolled, with its
// thumb where it scrolls.
void planner_body(PlannerScreen& ps, FlatBatch& batch, const PixelRect& body,
                  std::optional<std::string_view> lesson_hint) {
  const float B = ps.m.B, g = ps.m.g, J = ps.m.J;
  const PixelRect& content = ps.content;
  WavePlanner& planner = ps.planner;
  const bool queue_tab = planner.queue_tab;

  const std::vector<std::string> lines = planner_note(ps, lesson_hint);
  // Note lines are 22J each plus a gap, the cards take two rows of B + g, and the order rows are
  // counted as three pitches of 2B + 4g.
  const float note_height = static_cast<float>(lines.size()) * 22 * J + g;
  const float cards_height = queue_tab ? 0.0f : 2 * (B + g);
  const float content_height = note_height + cards_height + 3 * (2 * B + 4 * g);
  // The limit and the clamp are set here each frame, so scroll_by between frames uses this frame's
  // limit.
  planner.max_scroll = std::fmax(0.0f, content_height - body.h);
  if (!std::isfinite(planner.scroll)) planner.scroll = 0.0f;
  planner.scroll = std::clamp(planner.scroll, 0.0f, planner.max_scroll);

  // The body is drawn into its own batch so push_clipped can clip it to the body rectangle; it
  // shares the glass panels of the main batch.
  FlatBatch body_batch;
  body_batch.vertices.reserve(FORM_VERTICES);
  body_batch.glass_panels = batch.glass_panels;
  // Remembers where the body's buttons begin, so trimming leaves the header and tab buttons alone.
  const std::size_t first_body_button = ps.buttons.size();
  // Scrolling moves the whole body content up.
  float y = body.y - planner.scroll;
  for (const std::string& line : lines) {
    fitted(body_batch, line, 1.8f * J, {content.x + g, y, content.w - 2 * g, 22 * J}, ps.W, ps.H, MUTED);
    y += 22 * J;
  }
  y += g;
  if (!queue_tab) {
    planner_kind_cards(ps, body_batch, y);
    y += cards_height;
  }
  planner_rows(ps, body_batch, y);

  keep_visible_buttons(ps.buttons, first_body_button, body);
  batch.push_clipped(body_batch, body, ps.W, ps.H);
  if (planner.max_scroll > 0) {
    // The thumb is body.h² over the content height, at least 20 pixels, and travels from the top
    // to the bottom as scroll goes from 0 to max. For example, a 300-pixel body with max_scroll
    // 300 gives a 150-pixel thumb, whose top sits 75 pixels down at scroll 150.
    const float thumb = std::fmax(body.h * body.h / (planner.max_scroll + body.h), 20.0f);
    batch.rounded_rect(body.x + body.w - 3, body.y + (body.h - thumb) * planner.scroll / planner.max_scroll, 3,
                       thumb, 1.5f, ps.W, ps.H, SCROLL_THUMB);
  }
}

// The footer: the queue's hint and the way back, or the card's cost, what
// the coins allow and the save button.
void planner_footer(PlannerScreen& ps, FlatBatch& batch, float footer_text, std::span<const WaveOrder> saved) {
  const float B = ps.m.B, J = ps.m.J;
  const PixelRect& content = ps.content;
  const float W = ps.W, H = ps.H;
  const PixelRect footer_button{content.x, ps.content_bottom - B, content.w, B};
  if (ps.planner.queue_tab) {
    fitted(batch, translate("Крестик отменяет заказ и возвращает монеты."_ru), 1.9f * J,
           {content.x, footer_text, content.w, 44 * J}, W, H, MUTED);
    labelled_button(ps.buttons, batch, act(UiActionId::WaveClose), footer_button, W, H, "Вернуться к бою"_ru, true,
                    true);
    return;
  }
  const double cost = launch_cost(ps.planner.draft, ps.view.unit_discounts[ps.side]);
  const double coins = ps.view.coins[ps.side];
  fitted(batch, translate_template(ps.lang, "Стоимость запуска: {}"_ru, {whole(cost)}), 2.1f * J,
         {content.x, footer_text, content.w, 22 * J}, W, H, GOLD);
  // The shortfall is rounded up to whole coins: cost 250 against 187.5 coins asks for 63 more.
  std::string budget = coins >= cost ? std::string(translate("Монеты спишутся только при запуске."_ru))
                                     : translate_template(ps.lang, "Для запуска нужно ещё {} монет"_ru,
                                                          {whole(std::ceil(cost - coins))});
  fitted(batch, budget, 1.8f * J, {content.x, footer_text + 23 * J, content.w, 21 * J}, W, H, MUTED);
  // The save button is pressable only when can_save allows it; an empty draft labels it as
  // removing the card.
  labelled_button(ps.buttons, batch, act(UiActionId::WaveConfirm), footer_button, W, H,
                  ps.planner.draft.empty() ? "Убрать карточку"_ru : "Сохранить карточку"_ru, true,
                  ps.planner.can_save(saved));
}

}  // namespace

void draw_wave_planner(ButtonList& buttons, FlatBatch& batch, WavePlanner& planner, const sim::SimView& view,
                       std::uint8_t side, float W, float H, std::span<const PixelRect> blocked,
                       std::span<const WaveOrder> saved, std::optional<std::string_view> lesson_hint) {
  // Only sides 0 and 1 exist; any other side is fatal, since it would index the view's per-side
  // arrays.
  if (side > 1) base::fatal("план отрядов для несуществующей стороны");
  // The list is rebuilt from nothing each frame.
  buttons.clear();
  // The queue is copied from the view each frame, so the queue tab shows the live queue.
  planner.existing = view.wave_queues[side];
  PlannerScreen ps{buttons, planner, view, side, W, H, Metrics(W), current_language_id(), {}, 0.0f};
  ps.content = planner_panel(ps, batch, blocked);
  ps.content_bottom = ps.content.y + ps.content.h;

  const float B = ps.m.B, g = ps.m.g, J = ps.m.J, s = ps.m.s;
  const float tab_top = ps.content.y + B + 8 * s;
  // The footer text takes 44J above a gap and the footer button; the body runs from below the tabs
  // to a gap above that text, at least 1 pixel tall.
  const float footer_text = ps.content_bottom - B - g - 44 * J;
  const float body_top = tab_top + B + g;
  const PixelRect body{ps.content.x, body_top, ps.content.w, std::fmax(footer_text - g - body_top, 1.0f)};
  // Stored for input handling between frames.
  planner.body = {body.x, body.y, body.w, body.h};

  // The body must be drawn before the footer: its trimming covers every button pushed after the
  // tabs, and the footer buttons must not be in that range.
  planner_body(ps, batch, body, lesson_hint);
  planner_footer(ps, batch, footer_text, saved);
}

}  // namespace pel::ui
