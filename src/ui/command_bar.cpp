/*
 * Draws the battle HUD's command band into a flat batch, pushes each control's hit rectangle onto
 * hud.buttons, and builds the choices for the round menu of a slot or tower. draw_command_bar
 * picks the sections by campaign level, 0 being outside the campaign: the squad bar always, the
 * slingshot outside the campaign or from level 7, then either the aim hint or the wave card and
 * assault button, and last the round menu. All sizes scale with s = unit_of(W) and hang from the
 * band top T, which bottom_inset raises. Prices, cooldowns and readiness are read from the SimView
 * for the local side only.
 */
#include "ui/command_bar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "data/branch_catalog.hpp"
#include "render/text.hpp"
#include "sim/order.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/hud.hpp"
#include "ui/localization.hpp"
#include "ui/wave_planner.hpp"

namespace pel::ui {

// Guarantees that indexing UNIT_ICON_CODES by a kind's numeric value stays in range.
static_assert(UNIT_ICON_CODES.size() == data::enum_count<data::UnitKind>(), "an icon for each unit kind");

namespace {
using namespace data::ui_text;
namespace spec = data::specialization;

// Text shrunk to a width, centred on `cx` with its pen top at `top`.
void centred_line(render::FlatBatch& batch, std::string_view text, float base, float width, float cx, float top,
                  float W, float H, const Rgba& colour) {
  // The size comes from shrink_to_width, and the line is then shifted left by half its width at
  // that size so that it centres on cx.
  float size = shrink_to_width(text, base, width);
  batch.text(text, cx - render::text_width(text, size) / 2.0f, top, size, W, H, colour);
}

void atlas_icon(render::FlatBatch& batch, std::uint32_t code, const PixelRect& square, float W, float H) {
  // The icon gets the square's centre and half its width, so the square's height only places the
  // centre.
  batch.icon(code, square.x + square.w / 2.0f, square.y + square.h / 2.0f, square.w / 2.0f, W, H);
}

std::string int_text(double v) {
  // NaN would have no integer value, so it prints as 0.
  if (std::isnan(v)) return "0";
  // Casting a double outside the int64 range is undefined, so the value is clamped first, at most
  // to half of the int64 maximum. The cast truncates toward zero, so 12.9 prints "12" and -0.5
  // prints "0".
  v = std::fmin(std::fmax(v, static_cast<double>(std::numeric_limits<std::int64_t>::min())),
                static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2));
  return fmt::format("{}", static_cast<std::int64_t>(v));
}

// Whole seconds rounded up, never negative.
std::string ceil_seconds(double seconds) { return int_text(std::ceil(std::fmax(0.0, seconds))); }

// Free waiting places the kind needs, and whether they are air places.
bool has_room(const sim::SimView& view, std::uint8_t side, UnitKind kind) {
  const bool air = data::flies(kind);
  // Two entries per side, ground then air, with the side masked to 0 or 1; side 1 asking for a
  // plane reads index 3.
  const std::uint64_t room = view.deployment_space[2u * (side & 1u) + (air ? 1u : 0u)];
  // A squad needs 5 free places, a sniper 2, any other kind 1.
  const std::uint64_t need = kind == UnitKind::Squad ? 5 : kind == UnitKind::Sniper ? 2 : 1;
  return room >= need;
}

// The arena number is the campaign level, 0 outside the campaign.
std::uint8_t campaign_level(const sim::SimView& view) { return view.arena; }

Rgba rgba(const std::array<float, 3>& c) { return {c[0], c[1], c[2], 1.0f}; }

std::string_view in_language(const data::TextTriple& t) {
  // The current language's enum value is the index into the triple.
  return t[static_cast<std::size_t>(current_language())];
}

// --- Sections of the band ---

void squad_bar(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in, float s, float T) {
  const sim::SimView& view = *in.view;
  const float W = in.W, H = in.H;
  const auto kinds = available_unit_kinds(view);
  const std::size_t n = kinds.size();
  // With no kinds available (level 1 before the first upgrade and kill), neither the panel nor any
  // button is drawn.
  if (n == 0) return;
  // The panel starts 100s above the bottom plus inset and is stretched by inset, so it always ends
  // 8s above the bottom edge.
  batch.panel(8 * s, H - 8 * s - 92 * s - in.inset, W - 16 * s, 92 * s + in.inset, 25 * s, W, H,
              {0.045f, 0.14f, 0.19f, 0.5f});
  const float w = unit_button_width(W, n);
  const float nf = static_cast<float>(n);
  // Centres the row of n buttons and their 6s gaps; four 96s buttons span 402s and start at (W -
  // 402s) / 2.
  float x = (W - (nf * w + (nf - 1.0f) * 6 * s)) / 2.0f;
  const float y = T + 10 * s;
  const double coins = view.coins[in.local_side];
  for (UnitKind kind : kinds) {
    const UiAction action = act(unit_action(kind));
    // The button's area is registered whether or not the kind can be afforded; the match itself
    // refuses a send it cannot do.
    hud.buttons.push_back({action, x, y, w, 80 * s});
    const double price = unit_price(view, in.local_side, kind);
    const bool room = has_room(view, in.local_side, kind);
    // The card is lit only with both room and coins, while the price below is coloured by coins
    // alone.
    const bool available = room && price <= coins;
    batch.panel(x, y, w, 80 * s, 18 * s, W, H,
                available ? Rgba{0.92f, 0.97f, 1.0f, 0.54f} : Rgba{0.35f, 0.43f, 0.48f, 0.55f});
    atlas_icon(batch, UNIT_ICON_CODES[static_cast<std::size_t>(kind)], {x + w / 2 - 27 * s, y + 2 * s, 54 * s, 54 * s},
               W, H);
    batch.rounded_rect(x + 6 * s, y + 56 * s, w - 12 * s, 18 * s, 8 * s, W, H, {0.025f, 0.10f, 0.14f, 0.82f});
    fitted_label(batch, int_text(price), 1.9f * s, {x + 10 * s, y + 58 * s, w - 20 * s, 14 * s}, W, H,
                 price <= coins ? CREAM : Rgba{0.78f, 0.82f, 0.83f, 1.0f});
    if (kind == UnitKind::Squad || kind == UnitKind::Sniper) {
      batch.rounded_rect(x + w - 28 * s, y + 6 * s, 22 * s, 16 * s, 7 * s, W, H, {0.025f, 0.10f, 0.14f, 0.78f});
      // The badge gives the unit count from unit_spec(kind).squad, and only squads and snipers
      // carry one.
      std::string badge = fmt::format("×{}", sim::unit_spec(kind).squad);
      fitted(batch, badge, 1.25f * s, {x + w - 25 * s, y + 8 * s, 16 * s, 12 * s}, W, H, CREAM);
    }
    // An ellipsis over the icon marks a kind whose waiting places are full.
    if (!room) centred_line(batch, "…", 3 * s, w, x + w / 2, y + 21 * s, W, H, AMBER);
    if (hud.pressed == action && hud.press_seconds > 0)
      batch.rounded_rect(x, y, w, 80 * s, 18 * s, W, H, {1.0f, 0.82f, 0.32f, 0.45f * hud.press_seconds / 0.16f});
    x += w + 6 * s;
  }
}

void slingshot(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in, float s, float T) {
  const sim::SimView& view = *in.view;
  const float W = in.W, H = in.H;
  // Anchored at the right edge and raised 82s above the band top, so it sits above the squad bar.
  const float x = W - 84 * s, y = T - 82 * s;
  const double cooldown = view.sling_cd[in.local_side];
  const bool ready = sling_ready(view, in.local_side);
  hud.buttons.push_back({act(UiActionId::SlingshotAim), x, y, 70 * s, 70 * s});
  // Lit while aiming, so the button stays highlighted even when the sling is not ready.
  const bool lit = in.aim_armed || ready;
  const Rgba stroke = lit ? DEEP_TEAL : Rgba{0.87f, 0.92f, 0.91f, 0.85f};
  batch.panel(x, y, 70 * s, 70 * s, 24 * s, W, H, lit ? Rgba{0.94f, 0.61f, 0.12f, 0.68f} : Rgba{0.06f, 0.16f, 0.21f, 0.70f});
  // The first three capsules draw the stem and two arms, and the thinner fourth draws the band
  // between the arm tips.
  batch.capsule(x + 35 * s, y + 43 * s, x + 35 * s, y + 28 * s, 5.5f * s, W, H, stroke);
  batch.capsule(x + 35 * s, y + 28 * s, x + 22 * s, y + 14 * s, 5.5f * s, W, H, stroke);
  batch.capsule(x + 35 * s, y + 28 * s, x + 48 * s, y + 14 * s, 5.5f * s, W, H, stroke);
  batch.capsule(x + 22 * s, y + 14 * s, x + 48 * s, y + 14 * s, 2 * s, W, H, stroke);
  centred_line(batch, sling_label(in.aim_armed, cooldown), 1.8f * s, 62 * s, x + 35 * s, y + 46 * s, W, H,
               ready ? DEEP_TEAL : CREAM);
}

void aim_hint(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in, float s) {
  const float W = in.W, H = in.H;
  // The hint strip floats 155s above the bottom plus inset, clear of the squad bar.
  const float yh = H - in.inset - 155 * s;
  batch.panel(12 * s, yh, W - 110 * s, 36 * s, 13 * s, W, H, {0.04f, 0.13f, 0.18f, 0.82f});
  // Rallying shows the guard-zone prompt; otherwise it shows the aiming target prompt.
  std::string_view text =
      translate(in.rally_armed ? "Укажите зону охраны у дороги"_ru : "Цель: башня, отряд или ворота"_ru);
  centred_line(batch, text, 1.9f * s, W - 170 * s, 12 * s + (W - 152 * s) / 2, yh + 10 * s, W, H, AMBER);
  batch.panel(W - 139 * s, yh, 36 * s, 36 * s, 18 * s, W, H, {0.63f, 0.79f, 0.84f, 0.35f});
  fitted(batch, "×", 2.6f * s, {W - 139 * s, yh, 36 * s, 36 * s}, W, H, NEAR_WHITE);
  // The × button sends BuildCancel while an aim or rally is armed.
  hud.buttons.push_back({act(UiActionId::BuildCancel), W - 139 * s, yh, 36 * s, 36 * s});
}

void wave_card(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in, float s, float T) {
  const sim::SimView& view = *in.view;
  const float W = in.W, H = in.H;
  const auto& queue = view.wave_queues[in.local_side];
  const std::size_t q = queue.size();
  // The wave buttons can be pressed only once the countdown has run out.
  const bool can_press = view.countdown <= 0;
  const Language lang = current_language();
  // Empty when nothing is queued; otherwise the queue length and the first entry's wait in whole
  // seconds, rounded up.
  const std::string queue_line =
      q > 0 ? translate_template(lang, "Отряды: {} • {} с"_ru,
                                 {fmt::format("{}", q),
                                  fmt::format("{}", sim::whole_seconds_up(queue.front().wait_ticks))})
            : std::string();
  // Copies the saved plan into a vector for validate_wave_plan.
  std::vector<data::WaveOrder> plan(in.saved_plan.begin(), in.saved_plan.end());
  // A plan that fails validation reduces the card to one WaveOpen button, labelled with the queue
  // line when something is queued and with the prepare prompt otherwise.
  if (!sim::validate_wave_plan(plan, {})) {
    const bool queued = q > 0;
    labelled_button(hud.buttons, batch, act(UiActionId::WaveOpen), {102 * s, T - 72 * s, W - 204 * s, 50 * s}, W, H,
                    queued ? std::string_view(queue_line) : "Подготовить отряды"_ru, queued, can_press);
    return;
  }
  double cost = 0;
  // The cost sums each order's discounted price for the local side.
  for (const auto& order : plan) cost += unit_price(view, in.local_side, order.kind);
  const double coins = view.coins[in.local_side];
  // The plan plus the queue may hold 3 squads at most; a plan of 2 with 2 queued counts as too
  // many.
  const bool too_many = plan.size() + q > 3;
  // The coin check is skipped when the count is already too high, so only one reason applies at a
  // time.
  const bool short_of_coins = !too_many && cost > coins;
  const bool ready = !too_many && !short_of_coins;
  labelled_button(hud.buttons, batch, act(UiActionId::WaveLaunch), {102 * s, T - 82 * s, W - 256 * s, 70 * s}, W, H,
                  "", ready, can_press);
  for (std::size_t i = 0; i < plan.size(); ++i)
    atlas_icon(batch, UNIT_ICON_CODES[static_cast<std::size_t>(plan[i].kind)],
               {102 * s + (24.0f + 32.0f * static_cast<float>(i)) * s - 21 * s, T - 78 * s, 42 * s, 42 * s}, W, H);
  fitted_label(batch, translate_template(lang, "Запуск {}"_ru, {int_text(cost)}), 2.1f * s,
               {214 * s, T - 70 * s, W - 380 * s, 24 * s}, W, H, ready ? AMBER : CREAM);
  // The queue line comes first, then the shortfall rounded up (cost 250 with 212.5 coins shows
  // 38), then the launch prompt.
  std::string subtitle = q > 0              ? queue_line
                         : cost > coins    ? translate_template(lang, "Нужно ещё {}"_ru, {int_text(std::ceil(cost - coins))})
                                           : std::string(translate("Нажмите для запуска"_ru));
  fitted_label(batch, subtitle, 1.6f * s, {114 * s, T - 36 * s, W - 280 * s, 16 * s}, W, H, CREAM);
  // A narrow WaveOpen button at the card's right reopens the planner, with two capsules drawn on
  // it as its mark.
  const float X = W - 146 * s, Y = T - 82 * s;
  labelled_button(hud.buttons, batch, act(UiActionId::WaveOpen), {X, Y, 44 * s, 70 * s}, W, H, "", false, can_press);
  batch.capsule(X + 14 * s, Y + 42 * s, X + 30 * s, Y + 26 * s, 4 * s, W, H, CREAM);
  batch.capsule(X + 14 * s, Y + 42 * s, X + 12 * s, Y + 47 * s, 3 * s, W, H, CREAM);
}

void assault_button(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in, float s, float T) {
  const sim::SimView& view = *in.view;
  const float W = in.W, H = in.H;
  const float x = 14 * s, y = T - 82 * s;
  hud.buttons.push_back({act(UiActionId::Assault), x, y, 76 * s, 70 * s});
  const sim::Assault& a = view.assaults[in.local_side];
  bool own_unit = false;
  // Checks whether any unit on the field belongs to the local side.
  for (const auto& u : view.units) own_unit |= u.side == in.local_side;
  const bool running = a.remaining > 0;
  // The button lights while an assault runs, or once its cooldown is over and the side has a unit
  // to send.
  const bool on = running || (a.cooldown <= 0 && own_unit);
  const Rgba stroke = on ? CREAM : Rgba{0.72f, 0.80f, 0.84f, 0.82f};
  batch.panel(x, y, 76 * s, 70 * s, 24 * s, W, H, on ? Rgba{0.10f, 0.53f, 0.75f, 0.83f} : Rgba{0.04f, 0.12f, 0.17f, 0.72f});
  // Two chevrons 11s apart, each drawn as a pair of capsules meeting at the apex.
  for (float apex : {y + 19 * s, y + 30 * s}) {
    batch.capsule(x + 27 * s, apex + 7 * s, x + 38 * s, apex, 3.5f * s, W, H, stroke);
    batch.capsule(x + 38 * s, apex, x + 49 * s, apex + 7 * s, 3.5f * s, W, H, stroke);
  }
  const Language lang = current_language();
  std::string label;
  // Shows the remaining seconds with a ring while the assault runs, the go label once the cooldown
  // is over, and otherwise the cooldown's seconds.
  if (running) {
    label = translate_template(lang, "{} с"_ru, {ceil_seconds(a.remaining)});
    batch.annulus(x + 38 * s, y + 27 * s, 23 * s, 1.5f * s, W, H, {0.61f, 0.94f, 1.0f, 0.75f});
  } else if (a.cooldown <= 0) {
    label = translate("Вперёд!"_ru);
  } else {
    label = translate_template(lang, "{} с"_ru, {ceil_seconds(a.cooldown)});
  }
  centred_line(batch, label, 1.5f * s, 58 * s, x + 38 * s, y + 47 * s, W, H, stroke);
}

}  // namespace

// The order here is the round menu's order. The last field is the first campaign level that offers
// the kind, and the Barracks label differs from the one tower_name gives.
const std::array<BuildChoice, 6> BUILD_CHOICES{{
    {TowerKind::Cannon, UiActionId::BuildCannon, "ПУШКА"_ru, 6, {0.02f, 0.64f, 0.47f}, 1},
    {TowerKind::Splash, UiActionId::BuildSplash, "ПЛЕВАЛКА"_ru, 7, {1.0f, 0.61f, 0.05f}, 2},
    {TowerKind::Glue, UiActionId::BuildGlue, "КЛЕЙ"_ru, 8, {0.04f, 0.48f, 0.88f}, 3},
    {TowerKind::Beam, UiActionId::BuildBeam, "ЛУЧ"_ru, 9, {0.92f, 0.21f, 0.15f}, 4},
    {TowerKind::Barracks, UiActionId::BuildBarracks, "ПОСТ"_ru, 12, {0.08f, 0.43f, 0.78f}, 5},
    {TowerKind::Bank, UiActionId::BuildBank, "БАНК"_ru, 13, {0.62f, 0.25f, 0.81f}, 6},
}};

// Barracks shows a fixed 140; every other kind shows its first-level spec price.
double build_price(TowerKind kind) { return kind == TowerKind::Barracks ? 140.0 : sim::tower_spec(kind).price[0]; }

std::string_view tower_name(TowerKind kind) {
  switch (kind) {
    case TowerKind::Cannon: return "ПУШКА"_ru;
    case TowerKind::Splash: return "ПЛЕВАЛКА"_ru;
    case TowerKind::Glue: return "КЛЕЙ"_ru;
    case TowerKind::Beam: return "ЛУЧ"_ru;
    case TowerKind::Barracks: return "ЗАЩИТНИКИ"_ru;
    case TowerKind::Bank: return "БАНК"_ru;
  }
  // Reached only for a value outside the listed kinds.
  return "ПУШКА"_ru;
}

std::vector<UnitKind> available_unit_kinds(bool unlocked, std::uint8_t level) {
  std::vector<UnitKind> out;
  // Locked means an empty bar rather than a partial one.
  if (!unlocked) return out;
  // Outside the campaign every kind with a card; in it, what the level unlocks.
  for (UnitKind k : PLAN_CARD_KINDS)
    if (level == 0 || sim::unlocked_in_campaign(level, k)) out.push_back(k);
  return out;
}

std::vector<UnitKind> available_unit_kinds(const sim::SimView& view) {
  const std::uint8_t level = campaign_level(view);
  // Only level 1 is gated, by at least one upgrade and one kill; every other level and
  // non-campaign play are unlocked.
  const bool unlocked = level != 1 || (view.campaign.upgrades >= 1 && view.campaign.kills >= 1);
  return available_unit_kinds(unlocked, level);
}

UiActionId unit_action(UnitKind kind) {
  switch (kind) {
    case UnitKind::Car: return UiActionId::UnitCar;
    case UnitKind::Tank: return UiActionId::UnitTank;
    case UnitKind::Squad: return UiActionId::UnitSquad;
    case UnitKind::Plane: return UiActionId::UnitPlane;
    case UnitKind::Sniper: return UiActionId::UnitSniper;
    case UnitKind::AntiAir: return UiActionId::UnitAntiAir;
    case UnitKind::Helicopter: return UiActionId::UnitHelicopter;
    case UnitKind::Guard: break;
  }
  // Guard and any unlisted value fall back to the Squad button.
  return UiActionId::UnitSquad;
}

double unit_price(const sim::SimView& view, std::uint8_t side, UnitKind kind) {
  // The side is masked to 0 or 1 before the discount is read.
  return sim::discounted_price(kind, view.unit_discounts[side & 1u]);
}

float unit_button_width(float W, std::size_t n) {
  const float s = unit_of(W);
  // Returns early for n = 0, so the division below never divides by zero.
  if (n == 0) return 0.0f;
  const float nf = static_cast<float>(n);
  // Fits n buttons with 6s gaps between 14s margins, capped at 96s: with W = 400s, four buttons
  // get 88.5s each and two get the 96s cap.
  return std::fmin((W - 28 * s - (nf - 1.0f) * 6 * s) / nf, 96 * s);
}

float bottom_inset(std::span<const PixelRect> blocked, float W, float H) {
  const float s = unit_of(W);
  float inset = 0.0f;
  for (const PixelRect& r : blocked) {
    // Only rectangles whose top lies in the lower half count.
    if (!(r.y > H / 2)) continue;
    // A rectangle counts only if it overlaps the band horizontally (14s to W - 14s) and vertically
    // (H - 94s to H - 14s); the inset then lifts the band to 6s above its top.
    const bool across = r.x < W - 14 * s && r.x + r.w > 14 * s;
    const bool within = r.y < H - 14 * s && r.y + r.h > H - 94 * s;
    // A rectangle whose top is at H - 60s gives an inset of 54s; with several rectangles, the
    // largest inset wins.
    if (across && within) inset = std::fmax(inset, std::fmax(0.0f, H - 6 * s - r.y));
  }
  return inset;
}

// The band is 104s tall above the bottom edge, raised by the inset.
float command_band_top(float W, float H, float inset) { return H - 104 * unit_of(W) - inset; }

bool sling_ready(const sim::SimView& view, std::uint8_t local_side) {
  // Once the match is decided the sling fires no more (the result panel
  // covers it): it must not light up behind the panel.
  if (view.result) return false;
  // The coins and cooldown are read for the local side masked to 0 or 1.
  return view.coins[local_side & 1u] >= sim::SLING_PRICE && view.sling_cd[local_side & 1u] <= 0;
}

std::string sling_label(bool aim_armed, double cooldown) {
  if (aim_armed) return "×";
  // A cooldown of 3.1 s shows "4 с".
  if (cooldown > 0) return translate_template(current_language(), "{} с"_ru, {ceil_seconds(cooldown)});
  return "1000";
}

double tower_paid(const sim::TowerView& tower) {
  const auto& prices = sim::tower_spec(tower.kind).price;
  double paid = 0;
  // Only the first three level prices count, so level 2 pays prices[0] + prices[1], and levels
  // above 3 still pay three.
  for (std::size_t i = 0; i < std::min<std::size_t>(tower.level, 3); ++i) paid += prices[i];
  return paid + spec::branch_cost_paid(tower.kind, tower.branch.path, tower.branch.rank);
}

RadialChoices build_choices(const sim::SimView& view, std::uint8_t local_side, bool slot_selected,
                            std::uint8_t selected_slot) {
  bool own = true;
  if (slot_selected) {
    // The slot number splits into a row and an index by SLOTS_PER_SIDE; a row of 2 or more is
    // never owned.
    const std::size_t row = selected_slot / sim::SLOTS_PER_SIDE, index = selected_slot % sim::SLOTS_PER_SIDE;
    own = row < 2 && view.slot_owners[row][index] == local_side;
  }
  RadialChoices out;
  // With no slot selected, own stays true, so the items are enabled by coins alone.
  out.title = translate(!slot_selected ? "Выберите игрушку"_ru
                        : own          ? "Построить игрушку"_ru
                                       : "Сначала захватите территорию"_ru);
  const std::uint8_t level = campaign_level(view);
  const double coins = view.coins[local_side & 1u];
  for (const BuildChoice& c : BUILD_CHOICES) {
    // In the campaign, kinds whose from_level is above the current level are left out.
    if (level != 0 && c.from_level > level) continue;
    const double price = build_price(c.kind);
    out.items.push_back({RadialPicture::AtlasIcon, c.icon, std::string(c.label), int_text(price), act(c.action),
                         rgba(c.colour), static_cast<std::uint8_t>(price <= coins && own ? 1 : 0)});
  }
  return out;
}

RadialChoices tower_choices(const sim::SimView& view, std::uint8_t local_side, const sim::TowerView& tower) {
  RadialChoices out;
  const Language lang = current_language();
  const std::uint8_t L = tower.level;
  // Actions are enabled only when build has reached 1, power is positive and supplied is nonzero.
  const bool ready = tower.build >= 1.0f && tower.power > 0.0f && tower.supplied != 0;
  const double coins = view.coins[local_side & 1u];
  const std::uint8_t chosen = tower.branch.path;
  std::vector<const spec::BranchSpec*> offered;
  if (L < 3) {
    // Below level 3 the only growth item is the upgrade, priced at the spec's price for the next
    // level (index L, clamped to 2).
    const double price = sim::tower_spec(tower.kind).price[std::min<std::size_t>(L, 2)];
    out.items.push_back({RadialPicture::DoubleChevron, 0, std::string("Улучшить"_ru), int_text(price),
                         act(UiActionId::TowerUpgrade), {0.04f, 0.57f, 0.39f, 1.0f},
                         static_cast<std::uint8_t>(ready && price <= coins ? 1 : 0)});
  } else {
    for (std::uint8_t p = 1; p <= 3; ++p) {
      // Once path 1 to 3 is chosen, only that branch is listed; path 0, or any value above 3,
      // lists all three.
      if (chosen >= 1 && chosen <= 3 && p != chosen) continue;
      const spec::BranchSpec* b = spec::branch_by_kind_path(tower.kind, p);
      if (!b) continue;
      offered.push_back(b);
      // The item starts as maxed, with note "3 / 3" and disabled; its icon cell is 15 plus the
      // branch id.
      RadialItem item{RadialPicture::AtlasIcon, 15u + b->id, std::string(in_language(b->name)), "3 / 3",
                      act(UiActionId::TowerBranch, p), rgba(b->color), 0};
      if (tower.branch.rank < 3) {
        // Below rank 3, the note shows the next rank's cost, and the item is enabled when the
        // tower is ready and that cost is affordable.
        const double cost = b->cost[std::min<std::size_t>(tower.branch.rank, 2)];
        item.note = int_text(cost);
        item.enabled = ready && cost <= coins ? 1 : 0;
      }
      out.items.push_back(std::move(item));
    }
  }
  out.items.push_back({RadialPicture::TrashCan, 0, std::string("Продать"_ru),
                       std::string("+").append(int_text(std::trunc(0.6 * tower_paid(tower)))), act(UiActionId::TowerSell),
                       {0.85f, 0.16f, 0.11f, 1.0f}, 1});
  // Only Barracks get the guard-post item.
  if (tower.kind == TowerKind::Barracks)
    out.items.push_back({RadialPicture::Flag, 0, std::string("Охрана"_ru), "", act(UiActionId::TowerRally),
                         {0.03f, 0.44f, 0.72f, 1.0f}, static_cast<std::uint8_t>(ready ? 1 : 0)});

  const spec::BranchSpec* chosen_branch = chosen >= 1 && chosen <= 3 ? spec::branch_by_kind_path(tower.kind, chosen) : nullptr;
  if (chosen_branch)
    out.title = data::fill_template("{} • {} / 3", {in_language(chosen_branch->name), fmt::format("{}", tower.branch.rank)});
  else
    out.title = translate_template(lang, "{} • ур. {}"_ru, {translate(tower_name(tower.kind)), fmt::format("{}", L)});

  if (tower.supplied == 0) {
    // An unsupplied tower shows ceil(35 × power) seconds before packing: power 0.5 shows 18.
    const double left = std::fmax(0.0, std::ceil(35.0 * static_cast<double>(tower.power)));
    out.description =
        translate_template(lang, "Упаковка через {} с. Верните территорию, чтобы сохранить башню."_ru, {int_text(left)});
  } else if (L >= 3) {
    if (chosen_branch) {
      out.description = std::string(in_language(chosen_branch->hint));
    } else {
      std::vector<std::string> lines;
      const std::uint8_t level = campaign_level(view);
      // The warning to pick one branch is shown outside levels 1 to 7, including outside the
      // campaign.
      if (level < 1 || level > 7) lines.emplace_back(translate("Выберите одну ветку до продажи здания"_ru));
      for (const auto* b : offered) lines.push_back(fmt::format("{}: {}", in_language(b->name), in_language(b->hint)));
      // The lines are joined with newlines, with no trailing newline.
      for (std::size_t i = 0; i < lines.size(); ++i) out.description += (i ? "\n" : "") + lines[i];
    }
  }
  return out;
}

void draw_command_bar(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in) {
  // Without a view, nothing is drawn and no buttons are added.
  if (!in.view) return;
  const sim::SimView& view = *in.view;
  const float s = unit_of(in.W);
  const float T = command_band_top(in.W, in.H, in.inset);
  const std::uint8_t level = campaign_level(view);
  squad_bar(hud, batch, in, s, T);
  // The slingshot appears outside the campaign or from level 7 on.
  if (level == 0 || level >= 7) slingshot(hud, batch, in, s, T);
  // An armed aim or rally replaces both the wave card and the assault button with the hint.
  if (in.aim_armed || in.rally_armed) {
    aim_hint(hud, batch, in, s);
  } else {
    if (level == 0 || level >= 6) wave_card(hud, batch, in, s, T);
    if (level != 1) assault_button(hud, batch, in, s, T);
  }
  if (in.build_menu_open || in.slot_selected) {
    // A selected tower takes precedence over the build choices for a slot.
    RadialChoices choices = in.selected_tower ? tower_choices(view, in.local_side, *in.selected_tower)
                                              : build_choices(view, in.local_side, in.slot_selected, in.selected_slot);
    auto buttons = radial_menu(batch, in.W, in.H, T, choices.title, choices.items, choices.description);
    // The round menu's buttons are appended after the band's.
    hud.buttons.insert(hud.buttons.end(), buttons.begin(), buttons.end());
  }
}

}  // namespace pel::ui
