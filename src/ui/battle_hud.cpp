/*
 * Draws the battle overlay from one match view each frame and records its tappable areas in
 * hud.buttons, which draw_battle_hud clears first. The helpers share a Frame holding the batch,
 * the view, the screen size, the layout unit and the layout moved clear of blocked areas. They run
 * from the top bar (lives, clock, hint strip, coins, queue or field count) through slot markers
 * and the command bar to the countdown and result banner, so later ones cover earlier ones. The
 * functions after the anonymous namespace turn raw numbers into display strings, guarding NaN and
 * overflow.
 */
#include "ui/battle_hud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "data/campaign_levels.hpp"
#include "render/text.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/command_bar.hpp"
#include "ui/hud.hpp"
#include "ui/hud_layout.hpp"
#include "ui/localization.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {
namespace {
using namespace data::ui_text;
using render::Rgba;

constexpr Rgba TOP_BAR_PANEL{0.035f, 0.12f, 0.17f, 0.78f};
constexpr Rgba LIVES_TRACK{0.15f, 0.27f, 0.31f, 1.0f};
constexpr Rgba INCOME_IDLE{0.83f, 0.94f, 0.93f, 1.0f};
constexpr Rgba COIN_CENTRE{0.55f, 0.30f, 0.04f, 1.0f};
constexpr Rgba PIP_BADGE{0.025f, 0.10f, 0.14f, 0.85f};
constexpr Rgba LOST_PIP{0.65f, 0.20f, 0.16f, 1.0f};
constexpr Rgba BANNER_STATS{0.78f, 0.90f, 0.94f, 1.0f};

// Pen top of a text whose capitals stand on baseline `b`.
float pen_top(float baseline, float size) { return baseline - 31.0f * render::text_scale(size); }

// Positions text by baseline rather than by pen top, so texts of different sizes on one row line
// up.
void on_baseline(render::FlatBatch& batch, std::string_view text, float x, float baseline, float size, float W,
                 float H, const Rgba& colour) {
  batch.text(text, x, pen_top(baseline, size), size, W, H, colour);
}

// A non-finite value prints as 0.0.
std::string one_decimal(double v) { return fmt::format("{:.1f}", std::isfinite(v) ? v : 0.0); }

// Everything one frame of the overlay reads.
struct Frame {
  Hud& hud;
  render::FlatBatch& batch;
  const sim::SimView& view;
  float W, H, s;
  std::uint8_t local;
  std::uint8_t other;
  HudLayout layout;
};

// The opponent's column goes left and the local side's right; each has its label and life count on
// one row and its lives bar on a lower row.
void side_columns(Frame& f) {
  const HudLayout& L = f.layout;
  const float s = f.s, c = L.column_width;
  struct Entry {
    std::uint8_t side;
    std::string_view label;
    float x, label_row, bar_row;
  };
  const Entry entries[2] = {{f.other, "ПРОТИВНИК"_ru, L.left_x, L.row_y[0], L.row_y[2]},
                            {f.local, "ВЫ"_ru, L.right_x, L.row_y[1], L.row_y[3]}};
  for (const Entry& e : entries) {
    const Rgba& colour = HUD_SIDE_COLOURS[e.side];
    const std::uint8_t lives = f.view.lives[e.side];
    const std::string n = fmt::format("{}", lives);
    const float m = render::text_width(n, 2.5f * s);
    const std::string_view label = translate(e.label);
    const float label_width = std::fmax(render::text_width(label, 1.65f * s), 1e-3f);
    // The label shrinks to fit beside the count with an 8s gap: column 100, count 20 wide, s 1 and
    // label 90 wide give a factor of 72/90 = 0.8. With no room the factor is 0 and the label is
    // skipped.
    const float label_size = 1.65f * s * std::clamp((c - m - 8 * s) / label_width, 0.0f, 1.0f);
    if (label_size > 0.0f) on_baseline(f.batch, label, e.x, e.label_row, label_size, f.W, f.H, CREAM);
    on_baseline(f.batch, n, e.x + c - m, e.label_row, 2.5f * s, f.W, f.H, colour);
    f.batch.rounded_rect(e.x, e.bar_row, c, 5 * s, 2.5f * s, f.W, f.H, LIVES_TRACK);
    const std::uint8_t start = starting_lives(f.view.arena, e.side);
    // The bar's share is lives over the level's starting lives, capped at 1; a start of 0 shows a
    // full bar.
    const float fraction = start == 0 ? 1.0f : std::fmin(1.0f, static_cast<float>(lives) / static_cast<float>(start));
    if (fraction > 0.0f) f.batch.rounded_rect(e.x, e.bar_row, c * fraction, 5 * s, 2.5f * s, f.W, f.H, colour);
  }
}

void clock(Frame& f) {
  const std::string text = clock_text(f.view.t);
  const float size = 2.2f * f.s;
  on_baseline(f.batch, text, f.layout.centre_x - render::text_width(text, size) / 2.0f, f.layout.centre_y, size, f.W,
              f.H, CREAM);
}

void advice_strip(Frame& f) {
  const PixelRect& r = f.layout.strip;
  const float s = f.s;
  // When the line is the next-squad status it is drawn again with the unit's icon at its left; if
  // the status is gone by then, the line's own text is used.
  StripLine line = strip_line(f.hud, f.view, f.local);
  if (line.next_squad) {
    auto status = next_squad_status(f.view);
    if (status) {
      f.batch.icon(UNIT_ICON_CODES[static_cast<std::size_t>(status->kind)], r.x + s + 11 * s, r.y + r.h / 2, 11 * s,
                   f.W, f.H);
      fitted(f.batch, next_squad_line(*status), 1.35f * s, {r.x + 28 * s, r.y, r.w - 28 * s, r.h}, f.W, f.H, CREAM);
      return;
    }
  }
  fitted(f.batch, line.text, 1.35f * s, r, f.W, f.H, line.amber ? AMBER : CREAM);
}

void coin_line(Frame& f) {
  const HudLayout& L = f.layout;
  const float s = f.s;
  const float k = render::text_scale(2.4f * s);
  // Centres the coin disc half a capital height above the baseline, with the same 31-unit factor
  // as pen_top.
  const float cy = L.wide_y - 31.0f * k / 2.0f;
  f.batch.polygon_disc(L.left_x + 7 * s, cy, 7 * s, f.W, f.H, AMBER);
  f.batch.polygon_disc(L.left_x + 7 * s, cy, 2.5f * s, f.W, f.H, COIN_CENTRE);
  const std::string coins = coins_text(f.view.coins[f.local]);
  const std::string income =
      translate_template(current_language(), "+{}/с"_ru, {one_decimal(f.view.income[f.local])});
  const float available = L.wide_width - 22 * s;
  const float whole = render::text_width(coins, 2.4f * s) + 16 * s + render::text_width(income, 1.7f * s);
  // Coins and income shrink by one factor q so both fit the wide row: 200 available against 250
  // needed gives q 0.8, and q is 1 when they fit.
  const float q = std::clamp(available / std::fmax(whole, 1e-3f), 0.0f, 1.0f);
  const float x = L.left_x + 22 * s;
  on_baseline(f.batch, coins, x, L.wide_y, 2.4f * s * q, f.W, f.H, AMBER);
  const float coins_width = render::text_width(coins, 2.4f * s * q);
  on_baseline(f.batch, income, x + coins_width + 16 * s * q, L.wide_y, 1.7f * s * q, f.W, f.H,
              f.hud.coin_pulse > 0.0f ? AMBER : INCOME_IDLE);
}

// The encyclopedia's "?" under the top bar's left end.
PixelRect library_shortcut_square(const HudLayout& layout, float s) {
  // At least 44 pixels across, however small the unit.
  const float b = std::fmax(48 * s, 44.0f);
  return {8 * s, layout.bar.y + layout.bar.h + 8 * s, b, b};
}

void counter_and_gain(Frame& f) {
  const HudLayout& L = f.layout;
  const float s = f.s;
  const Language lang = current_language();
  // While squads wait to deploy the bar shows the queue; otherwise the connected sector counts,
  // local side first.
  if (f.view.deploying[f.local] != 0) {
    fitted(f.batch, translate_template(lang, "Очередь: {}"_ru, {fmt::format("{}", f.view.deploying[f.local])}),
           1.2f * s, L.centre_bar, f.W, f.H, CREAM);
  } else {
    fitted(f.batch,
           translate_template(lang, "Поле {} : {}"_ru, {fmt::format("{}", connected_sectors(f.view, f.local)),
                                                        fmt::format("{}", connected_sectors(f.view, f.other))}),
           1.1f * s, L.centre_bar, f.W, f.H, CREAM);
  }
  if (f.hud.gain_age < GAIN_SHOW_SECONDS) {
    // The gained-coins bubble fades linearly with its age and never passes 0.85 opacity.
    const float a = std::fmin(0.85f, 1.0f - f.hud.gain_age / GAIN_SHOW_SECONDS);
    const float y = L.bar.y + L.bar.h + 6 * s;
    // Beside the "?", which is drawn over the HUD and would hide it.
    const PixelRect help = library_shortcut_square(L, s);
    const float x = std::fmax(L.left_x, help.x + help.w + 6 * s);
    f.batch.panel(x, y, 76 * s, 23 * s, 11.5f * s, f.W, f.H, {0.12f, 0.20f, 0.19f, 0.8f * a});
    fitted(f.batch, std::string("+").append(one_decimal(f.hud.gain_amount)), 1.7f * s, {x + 7 * s, y, 62 * s, 23 * s},
           f.W, f.H, {1.0f, 0.80f, 0.19f, a});
  }
}

void slot_markers(Frame& f, std::span<const SlotMarker> markers, float T, std::uint8_t pending_build,
                  bool slot_selected, std::uint8_t selected_slot) {
  const float s = f.s;
  const float top = std::fmax(f.layout.bar.y + f.layout.bar.h + 8 * s, 98 * s);
  for (const SlotMarker& m : markers) {
    // Markers outside the band from below the top bar to 10s above the command band are neither
    // drawn nor tappable.
    if (!(m.y >= top && m.y <= T - 10 * s)) continue;
    bool enemy_tower = false;
    // Every tower on the marker's slot is checked; any owned by the other side makes it an enemy
    // slot.
    for (const sim::TowerView& t : f.view.towers) {
      if (t.slot != m.slot) continue;
      enemy_tower |= t.side != f.local;
      if (t.sling_hits == 0) continue;
      const std::uint8_t level = t.level;
      const float L = static_cast<float>(level);
      // Badge width is 10s per level plus 6s, clamped inside 4s screen margins; a badge that would
      // reach the command band is skipped.
      const float bw = 10 * s * L + 6 * s;
      const float bx = std::fmin(f.W - bw - 4 * s, std::fmax(4 * s, m.x - bw / 2));
      const float by = m.y + m.radius + 4 * s;
      if (!(by + 12 * s < T)) continue;
      f.batch.rounded_rect(bx, by, bw, 12 * s, 6 * s, f.W, f.H, PIP_BADGE);
      const std::uint8_t whole = whole_pips(level, t.sling_hits);
      // One pip per level: the first whole_pips amber, the rest in the lost colour.
      for (std::uint8_t i = 0; i < level; ++i)
        f.batch.rounded_rect(bx + 4 * s + 10 * s * i, by + 3 * s, 8 * s, 6 * s, 2 * s, f.W, f.H,
                             i < whole ? AMBER : LOST_PIP);
    }
    if (enemy_tower) continue;
    // The tap square has a half-width of at least 21s, larger than a small marker.
    const float e = std::fmax(m.radius, 21 * s);
    f.hud.buttons.push_back({act(UiActionId::Slot, m.slot), m.x - e, m.y - e, 2 * e, 2 * e});
    // While a build is pending every slot that gets a button is ringed; otherwise only the
    // selected slot.
    if (pending_build != NO_BUILD_KIND || (slot_selected && selected_slot == m.slot))
      f.batch.annulus(m.x, m.y, m.radius + 4 * s, 3 * s, f.W, f.H, AMBER);
  }
}

void countdown(Frame& f) {
  const float s = f.s;
  const std::string n = countdown_text(f.view.countdown);
  f.batch.polygon_disc(f.W / 2, 0.37f * f.H, 52 * s, f.W, f.H, DEEP_TEAL);
  // The number shrinks to fit 90s across.
  const float size = shrink_to_width(n, 8 * s, 90 * s);
  f.batch.text(n, f.W / 2 - render::text_width(n, size) / 2, 0.37f * f.H - 38 * s, size, f.W, f.H, AMBER);
}

void result_banner(Frame& f, std::span<const PixelRect> blocked) {
  const float s = f.s, W = f.W, H = f.H;
  const auto& [winner, reason] = *f.view.result;
  // Clearing the buttons leaves the banner's two buttons as the only tappable areas, and the
  // banner is drawn last so it covers the rest.
  f.hud.buttons.clear();
  const auto [U, D] = free_band(H, s, blocked);
  dim_screen(f.batch, W, H, DIMMING);
  const float p = std::fmax(12 * s, 8.0f), bsize = std::fmax(48 * s, 44.0f);
  const float avail = std::fmax(D - U, 1.0f);
  // The panel is at most 320s tall and centred in the free band between blocked areas, which is
  // taken as at least 1 pixel.
  const float h = std::fmin(320 * s, avail);
  const float Y = U + (avail - h) / 2;
  f.batch.panel(8 * s, Y, W - 16 * s, h, 28 * s, W, H, PANEL);
  const float cx = 8 * s + p, cw = W - 16 * s - 2 * p;
  // The title's box leaves a button-sized square free at each end.
  fitted_label(f.batch, translate(banner_title(winner, f.local)), 3.6f * s,
               {8 * s + p + bsize + 8 * s, Y + p, W - 16 * s - 2 * p - 2 * (8 * s + bsize), bsize}, W, H, NEAR_WHITE);
  fitted_label(f.batch, translate(banner_reason(reason, winner == f.local)), 2.5f * s, {cx, Y + 82 * s, cw, 28 * s}, W,
               H, CREAM);
  const std::string stats = translate_template(
      current_language(), "Поле {} : {}   •   Прорывы: {}"_ru,
      {fmt::format("{}", connected_sectors(f.view, f.local)), fmt::format("{}", connected_sectors(f.view, f.other)),
       fmt::format("{}", f.view.leaked[f.local])});
  fitted_label(f.batch, stats, 1.9f * s, {cx, Y + 122 * s, cw, 24 * s}, W, H, BANNER_STATS);
  labelled_button(f.hud.buttons, f.batch, act(UiActionId::MatchRestart), {cx, Y + 180 * s, cw, 48 * s}, W, H,
                  "Ещё раз"_ru, true, true);
  labelled_button(f.hud.buttons, f.batch, act(UiActionId::MatchToMenu), {cx, Y + h - p - bsize, cw, bsize}, W, H,
                  "В меню"_ru, false, true);
}

}  // namespace

std::string clock_text(double match_time) {
  // NaN becomes 0, and the value is floored and clamped to uint32 before splitting into minutes
  // and seconds: 125.7 gives 02:05, and a negative time gives 00:00.
  double t = std::isnan(match_time) ? 0.0 : std::floor(match_time);
  t = std::clamp(t, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  const auto whole = static_cast<std::uint32_t>(t);
  return fmt::format("{:02}:{:02}", whole / 60, whole % 60);
}

std::string countdown_text(float countdown) {
  // Rounds up, so 2.1 shows 3; NaN shows 0, and the value is clamped to the int32 range before the
  // cast.
  double up = std::isnan(countdown) ? 0.0 : std::ceil(static_cast<double>(countdown));
  up = std::clamp(up, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                  static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return fmt::format("{}", static_cast<std::int32_t>(up));
}

std::uint8_t starting_lives(std::uint8_t campaign_level, std::uint8_t side) {
  // A level with a campaign row reads that side's lives; any other arena starts with 30.
  if (const data::CampaignLevel* row = data::campaign_level(campaign_level)) return row->lives[side & 1u];
  return 30;
}

std::string coins_text(double coins) {
  if (std::isnan(coins)) return "0";
  // Truncates toward zero, so -3.7 shows -3, and clamps to int32 before the cast.
  const double t = std::clamp(std::trunc(coins), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                              static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return fmt::format("{}", static_cast<std::int32_t>(t));
}

std::uint32_t connected_sectors(const sim::SimView& view, std::uint8_t side) {
  std::uint32_t n = 0;
  for (const sim::Sector& sector : view.sectors) n += sector.owner == side && sector.connected ? 1 : 0;
  return n;
}

std::uint8_t whole_pips(std::uint8_t level, std::uint8_t sling_hits) {
  // Pips left after sling hits, never below 0: level 3 with 1 hit gives 2.
  return level > sling_hits ? static_cast<std::uint8_t>(level - sling_hits) : 0;
}

StripLine strip_line(const Hud& hud, const sim::SimView& view, std::uint8_t local_side) {
  // Priority: a toast unless the match is over, then urgent advice, then the next squad only when
  // no toast exists, then calm advice. The third field tells advice_strip that the line is the
  // squad status.
  if (hud.toast && !view.result) return {translate_message(hud.toast->text), hud.toast->warning == 1, false};
  const Advice advice = battle_advice(view, local_side & 1u);
  if (advice.urgent) return {std::string(translate(advice.text)), true, false};
  if (!hud.toast)
    if (auto status = next_squad_status(view)) return {next_squad_line(*status), false, true};
  return {std::string(translate(advice.text)), false, false};
}

std::string_view banner_title(std::uint8_t winner, std::uint8_t local_side) {
  // A winner of 2 means a draw.
  if (winner == 2) return "НИЧЬЯ"_ru;
  return winner == local_side ? "ПОБЕДА!"_ru : "ЕЩЁ ПОБОРЕМСЯ"_ru;
}

std::string_view banner_reason(std::string_view reason, bool local_won) {
  if (reason == "ПОБЕДА ПО ЖИЗНЯМ") return "РЕШЕНО ПО ЖИЗНЯМ"_ru;
  if (reason == "ПОБЕДА ПО ТЕРРИТОРИИ") return "РЕШЕНО ПО ТЕРРИТОРИИ"_ru;
  // Either gate reason is restated from the local viewer's side by local_won; reasons not listed
  // pass through unchanged.
  if (reason == "ВОРОТА ИГРОКА ПАЛИ" || reason == "ВОРОТА ПРОТИВНИКА ПАЛИ")
    return local_won ? "ВОРОТА ПРОТИВНИКА ПАЛИ"_ru : "ВОРОТА ИГРОКА ПАЛИ"_ru;
  return reason;
}

void draw_battle_hud(Hud& hud, bool aim_armed, bool rally_armed, render::FlatBatch& batch, const sim::SimView& view,
                     float W, float H, std::uint8_t pending_build, bool build_menu_open,
                     const sim::TowerView* selected_tower, bool slot_selected, std::uint8_t selected_slot,
                     std::span<const SlotMarker> markers, std::uint8_t local_side, std::span<const PixelRect> blocked,
                     std::span<const data::WaveOrder> saved_plan) {
  hud.buttons.clear();
  const std::uint8_t local = local_side & 1u;
  // Only the low bit of local_side is used, and the other side is its flip.
  Frame f{hud, batch, view, W, H, unit_of(W), local, static_cast<std::uint8_t>(local ^ 1u),
          HudLayout::for_width(W).avoid_blocked(blocked)};
  const float s = f.s;

  batch.panel(f.layout.bar.x, f.layout.bar.y, f.layout.bar.w, f.layout.bar.h, 22 * s, W, H, TOP_BAR_PANEL);
  side_columns(f);
  clock(f);
  advice_strip(f);
  coin_line(f);
  counter_and_gain(f);

  const float inset = bottom_inset(blocked, W, H);
  const float T = command_band_top(W, H, inset);
  slot_markers(f, markers, T, pending_build, slot_selected, selected_slot);

  CommandBarInput bar;
  bar.view = &view;
  bar.W = W;
  bar.H = H;
  bar.inset = inset;
  bar.aim_armed = aim_armed;
  bar.rally_armed = rally_armed;
  bar.build_menu_open = build_menu_open;
  bar.slot_selected = slot_selected;
  bar.selected_slot = selected_slot;
  bar.local_side = local;
  bar.selected_tower = selected_tower;
  bar.saved_plan = saved_plan;
  draw_command_bar(hud, batch, bar);

  menu_button(hud.buttons, batch, W, H, f.layout.corner);
  if (view.countdown > 0) countdown(f);
  // The result banner is drawn only when the arena is 0.
  if (view.arena == 0 && view.result) result_banner(f, blocked);
}

void draw_library_shortcut(Hud& hud, render::FlatBatch& batch, float W, float H, std::span<const PixelRect> blocked) {
  const float s = unit_of(W);
  HudLayout layout = HudLayout::for_width(W);
  layout.avoid_blocked(blocked);
  // The square comes from library_shortcut_square, the same rule counter_and_gain uses to keep its
  // bubble beside the badge; it is registered as a button before the badge is drawn.
  const PixelRect square = library_shortcut_square(layout, s);
  hud.buttons.push_back({act(UiActionId::LibraryOpen), square.x, square.y, square.w, square.h});
  batch.help_badge(square, W, H);
}

}  // namespace pel::ui
