/*
 * Reads a match view and turns it into HUD text, keeping no state. battle_advice picks one hint by
 * a fixed priority, with threats ahead of timed tips. next_squad_status follows the campaign
 * opponent's planned squad through preparing, saving, waiting for space and ready. next_squad_line
 * and serialize turn that status into a translated line or a JSON object.
 */
#include "ui/battle_advice.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "data/enum_names.hpp"
#include "data/enum_table.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/localization.hpp"

namespace pel::ui {
namespace {
using namespace data::ui_text;

}  // namespace

const std::array<std::string_view, 8> SQUAD_NAMES = data::per_value<data::UnitKind>(
    {"МАШИНКА"_ru, "ТАНК"_ru, "ШТУРМОВИКИ"_ru, "САМОЛЁТ"_ru, "СНАЙПЕРЫ"_ru, "ЗЕНИТЧИК"_ru, "ЗАЩИТНИК"_ru,
     "ВЕРТОЛЁТ"_ru});

Advice battle_advice(const sim::SimView& view, std::uint8_t side) {
  if (side > 1) base::fatal(fmt::format("совет для стороны {}: есть только стороны 0 и 1", side));
  // Sides 0 and 1 swap by flipping the low bit.
  const std::uint8_t other = side ^ 1;
  if (view.result) return {"Матч завершён"_ru, false};
  // Checked first, so an enemy near this side's own gate outranks every other hint; for side 0
  // that is any foe with progress below 0.16.
  for (const sim::UnitView& u : view.units)
    if (u.side != side && sim::near_gate(side, u.progress)) return {"Защитите ворота!"_ru, true};
  if (view.assaults[side].remaining > 0) return {"Вперёд! Отряд усилен"_ru, false};
  if (view.assaults[other].remaining > 0) return {"Соперник штурмует"_ru, true};
  // Only the first enemy flier is looked at, and the warning fires only when this side has no
  // anti-air unit on the field.
  const sim::UnitView* flier = nullptr;
  for (const sim::UnitView& u : view.units)
    if (u.side != side && data::flies(u.kind)) {
      flier = &u;
      break;
    }
  if (flier) {
    bool anti_air = false;
    for (const sim::UnitView& u : view.units) anti_air |= u.side == side && u.kind == UnitKind::AntiAir;
    if (!anti_air) return {"В небе самолёт"_ru, true};
  }
  // Timed tips: before 8 s and from 8 to 18 s the opening hints, from 480 s and from 660 s the
  // late-game ones; the 660 check comes first so it wins.
  const double t = view.t;
  if (t < 8) return {"Отряды увеличивают доход"_ru, false};
  if (t < 18) return {"Расширяйте территорию"_ru, false};
  if (t >= 660) return {"Поздний бой: прорывы ×3"_ru, false};
  if (t >= 480) return {"Поздний бой: прорывы ×2"_ru, false};
  int attacking = 0;
  bool own_units = false;
  for (const sim::UnitView& u : view.units)
    if (u.side == side) {
      own_units = true;
      attacking += u.attacking ? 1 : 0;
    }
  // Suggests an assault once two or more of this side's units are attacking and its assault
  // cooldown has run out.
  if (attacking >= 2 && view.assaults[side].cooldown <= 0) return {"Момент для штурма"_ru, false};
  if (own_units) return {t > 300 ? "Новые отряды усилены"_ru : "Прорвитесь к воротам"_ru, false};
  return {"Отправьте отряд"_ru, false};
}

std::string_view to_json(SquadPhase phase) {
  switch (phase) {
    case SquadPhase::Preparing: return "preparing";
    case SquadPhase::Saving: return "saving";
    case SquadPhase::WaitingForSpace: return "waiting_for_space";
    case SquadPhase::Ready: return "ready";
  }
  // Reached only for a value outside the four phases.
  return "preparing";
}

std::string NextSquadStatus::serialize() const {
  // Doubled braces print literal braces in fmt; a missing seconds value becomes JSON null.
  return fmt::format(R"({{"kind":"{}","phase":"{}","seconds":{}}})", data::enum_name(kind), to_json(phase),
                     seconds ? fmt::format("{}", *seconds) : std::string("null"));
}

std::optional<NextSquadStatus> next_squad_status(const sim::SimView& view) {
  // Arenas 0 and 1 both give nothing, as do a decided match and a campaign with no attack plan.
  if (view.result || view.arena <= 1 || !view.campaign.attack) return std::nullopt;
  const sim::AttackPlan& plan = *view.campaign.attack;
  if (static_cast<std::uint8_t>(plan.kind) >= SQUAD_NAMES.size()) return std::nullopt;
  // Seconds left are rounded up and capped at the uint32 maximum: not_before 12.3 at t 10 gives d
  // 2.3 and 3 seconds.
  const double d = plan.not_before - view.t;
  if (d > 0) {
    double up = std::ceil(d);
    auto seconds = up >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                       ? std::numeric_limits<std::uint32_t>::max()
                       : static_cast<std::uint32_t>(up);
    return NextSquadStatus{seconds, SquadPhase::Preparing, plan.kind};
  }
  // The opponent is side 1: its coins, its market discount and, below, its deployment places at
  // index 2 for ground and 3 for air.
  if (sim::discounted_price(plan.kind, view.unit_discounts[1]) > view.coins[1])
    return NextSquadStatus{std::nullopt, SquadPhase::Saving, plan.kind};
  const bool air = data::flies(plan.kind);
  const std::uint64_t room = view.deployment_space[2 + (air ? 1 : 0)];
  // Ready only when the free places can hold a whole squad of this kind.
  if (room < sim::unit_spec(plan.kind).squad) return NextSquadStatus{std::nullopt, SquadPhase::WaitingForSpace, plan.kind};
  return NextSquadStatus{std::nullopt, SquadPhase::Ready, plan.kind};
}

std::string next_squad_line(const NextSquadStatus& status) {
  auto id = static_cast<std::size_t>(status.kind);
  // An out-of-range kind falls back to the first name.
  std::string_view name = translate(id < SQUAD_NAMES.size() ? SQUAD_NAMES[id] : SQUAD_NAMES[0]);
  const Language lang = current_language();
  switch (status.phase) {
    case SquadPhase::Preparing: {
      std::string seconds = fmt::format("{}", status.seconds.value_or(0));
      return translate_template(lang, "Далее: {} · {} с"_ru, {name, seconds});
    }
    case SquadPhase::Saving: return translate_template(lang, "{} · копит"_ru, {name});
    case SquadPhase::WaitingForSpace: return translate_template(lang, "{} · очередь"_ru, {name});
    case SquadPhase::Ready: return translate_template(lang, "{} · готов"_ru, {name});
  }
  return std::string(name);
}

}  // namespace pel::ui
