// The living gate: side 0 played unattended against the computer until the
// match ends, so that a whole match can be watched as it lives. Towers go
// where they cover the most road, squads are planned by what the enemy
// fields, the sling is cast at the enemy gate late in the match, assaults go
// when the front presses, and the first assault is filmed. The result hands
// over to Finish and brings the watchdog close.
#include <cmath>
#include <optional>
#include <vector>

#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"
#include "sim/match/balance.hpp"

namespace pel::gates {

namespace {

using data::TowerKind;
using data::UiActionId;
using data::UnitKind;

constexpr float POLL = 0.9F;
constexpr float NO_VIEW_WAIT = 0.5F;
// The process ends this long after the result, whether or not its frame was written.
constexpr float RESULT_WATCHDOG = 2.0F;

constexpr double SLING_COINS = 1250.0;
constexpr double SLING_FROM = 405.0;
constexpr double SLING_COST = 1000.0;

constexpr double TOWER_COINS = 110.0;
constexpr double TOWER_MARGIN = 50.0;
// Three towers in the opening, five after it.
constexpr double OPENING_SECONDS = 45.0;
constexpr std::size_t OPENING_TOWERS = 3;
constexpr std::size_t TOWERS = 5;
// Road already covered by a tower within this distance counts for less.
constexpr double COVERED_DISTANCE = 3.0;

constexpr double PLAN_MARGIN = 35.0;
constexpr std::uint8_t FOLLOW_DELAY = 15;
constexpr std::size_t SNIPERS = 2;
constexpr std::size_t SQUADS = 8;

constexpr float PRESSING_PROGRESS = 0.83F;
constexpr float FOCUS_AT = 0.25F;
constexpr float ASSAULT_CAPTURE_AT = 0.65F;
constexpr float ASSAULT_BURST_AT = 1.0F;

constexpr std::uint8_t OWN = 0;
constexpr std::uint8_t ENEMY = 1;

double distance(const sim::Vec2& a, const sim::Vec2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

std::size_t own_units(const sim::SimView& view, UnitKind kind) {
  std::size_t n = 0;
  for (const sim::UnitView& u : view.units) n += u.side == OWN && u.kind == kind ? 1 : 0;
  return n;
}

class Turn {
 public:
  Turn(GateFrame& f, const sim::SimView& view) : f_(f), view_(view), c_(view.coins[OWN]) {}

  void play() {
    sling();
    tower();
    plan();
    assault();
  }

 private:
  void sling() {
    if (!(c_ >= SLING_COINS && view_.t > SLING_FROM && view_.sling_cd[OWN] <= 0)) return;
    sim::Vec3 gate = sim::gate_center(view_.arena, ENEMY);
    f_.queue(sim::SimCommand::Sling{OWN, {gate[0], gate[1]}});
    c_ -= SLING_COST;
  }

  void tower() {
    std::size_t own = 0;
    for (const sim::TowerView& t : view_.towers) own += t.side == OWN ? 1 : 0;
    const std::size_t limit = view_.t < OPENING_SECONDS ? OPENING_TOWERS : TOWERS;
    if (!(c_ >= TOWER_COINS && own < limit)) return;
    const TowerKind kind = first_tower(view_, OWN, TowerKind::Cannon) ? TowerKind::Splash : TowerKind::Cannon;
    const sim::TowerSpec& spec = sim::tower_spec(kind);
    const double price = spec.price[0];
    if (!(c_ >= price + TOWER_MARGIN)) return;
    if (std::optional<std::uint8_t> slot = best_slot(spec.range[0])) {
      f_.queue(sim::SimCommand::Build{OWN, *slot, kind});
      c_ -= price;
    }
  }

  // The free slot on own ground that covers the most road not yet covered,
  // nudged toward the middle of the table; of equal scores the later slot.
  std::optional<std::uint8_t> best_slot(double range) const {
    const std::vector<sim::Vec2>& road = arena_road(view_).pts;
    std::optional<std::uint8_t> best;
    double best_score = 0;
    for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
      if (tower_on(view_, slot) || slot_owner(view_, slot) != OWN) continue;
      std::optional<sim::Vec2> at = slot_position(view_, slot);
      if (!at) continue;
      double sum = 0;
      for (std::size_t i = 1; i < road.size(); ++i) {
        const sim::Vec2& a = road[i - 1];
        const sim::Vec2& b = road[i];
        sim::Vec2 middle{(a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5};
        if (!(distance(middle, *at) < range)) continue;
        std::size_t covering = 0;
        for (const sim::TowerView& t : view_.towers) {
          covering += t.side == OWN && distance(t.pos, middle) < COVERED_DISTANCE ? 1 : 0;
        }
        sum += distance(a, b) / (1.0 + static_cast<double>(covering));
      }
      double centred = ((*at)[1] + 3.0) / 6.0;
      double score = sum * (1.0 + 0.12 * std::exp(-(centred * centred)));
      if (!best || score >= best_score) {
        best = slot;
        best_score = score;
      }
    }
    return best;
  }

  UnitKind lead_kind() const {
    bool enemy_fliers = false;
    bool any_own = false;
    for (const sim::UnitView& u : view_.units) {
      enemy_fliers = enemy_fliers || (u.side != OWN && data::flies(u.kind));
      any_own = any_own || u.side == OWN;
    }
    if (enemy_fliers && own_units(view_, UnitKind::AntiAir) == 0) return UnitKind::AntiAir;
    if (!any_own || own_units(view_, UnitKind::Tank) == 0) return UnitKind::Tank;
    if (own_units(view_, UnitKind::Sniper) < SNIPERS) return UnitKind::Sniper;
    if (own_units(view_, UnitKind::Squad) < SQUADS) return UnitKind::Squad;
    return view_.tick % 3 == 0 ? UnitKind::Plane : UnitKind::Car;
  }

  void plan() {
    const UnitKind lead = lead_kind();
    if (!view_.wave_queues[OWN].empty() || !(c_ >= sim::unit_spec(lead).price + PLAN_MARGIN)) return;
    const double discount = view_.unit_discounts[OWN];
    std::vector<data::WaveOrder> orders{{lead, 0}};
    c_ -= sim::discounted_price(lead, discount);
    for (UnitKind follower : {UnitKind::Squad, UnitKind::Sniper}) {
      double price = sim::discounted_price(follower, discount);
      if (!(c_ >= price + PLAN_MARGIN)) break;
      orders.push_back({follower, FOLLOW_DELAY});
      c_ -= price;
    }
    f_.queue(sim::SimCommand::Plan{OWN, std::move(orders), {}});
  }

  void assault() {
    const sim::Assault& assault = view_.assaults[OWN];
    if (!(assault.cooldown <= 0)) return;
    bool pressing = false;
    for (const sim::UnitView& u : view_.units) {
      pressing = pressing || (u.side == OWN && (u.attacking || u.progress > PRESSING_PROGRESS));
    }
    if (!pressing) return;
    f_.queue(app_command::Ui{data::UiAction::plain(UiActionId::Assault)});
    if (assault.used == 0) {
      // The match's first assault, filmed.
      StepBatch(f_)
          .add(FOCUS_AT, action::FocusUnit{})
          .capture(ASSAULT_CAPTURE_AT, "10-first-assault")
          .add(ASSAULT_BURST_AT, action::Burst{"skirmish", 0.125F, 0, 19});
    }
  }

  GateFrame& f_;
  const sim::SimView& view_;
  double c_;  // the coins this turn has not spent yet
};

}  // namespace

void run_action(GateFrame& f, const GateStep& step, const action::LivingCheck&) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.poll_again(NO_VIEW_WAIT, step.action);
    return;
  }
  if (view->result) {
    f.append(0.0F, action::Finish{});
    f.host.set_exit_after(f.now + RESULT_WATCHDOG);
    return;
  }
  Turn(f, *view).play();
  f.poll_again(POLL, step.action);
}

}  // namespace pel::gates
