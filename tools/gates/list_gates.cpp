// pelmark-gates [NAME...]: one JSON line per gate script of this build (or
// per named one), built as the game would build it with this environment:
//   {"bursts":[{"at","count","interval","name"}],"checks":[{"action","at"}],
//    "finish":at|null,"frames":[{"at","name"}],"last":at,"name":..,
//    "quit":at|null,"steps":n}
// "frames" are the Capture steps, "finish" and "quit" the first Finish and
// Quit event, "last" the time of the last step. A name this build does not
// know is left out and said on stderr with the names it knows; the exit
// status is then 1.
//
// pelmark-gates --balance: the match's own numbers that the encyclopedia
// shows, as one JSON line, for the harness to hold the pages' drawn text to:
//   {"bank_bonus":[3],"bank_cap","branches":{"cannon":[{"cost":[3],"count":[3],
//                 "duration":[3],"path","period":[3],"power":[3],"radius":[3]}]},
//    "guard_factor":[3],"guard_respawn":[3],"heal_lock",
//    "rank":{"area":[3],"bank_bonus":[3],"damage":[3],"guard_damage":[3],
//            "guard_health":[3],"guard_respawn":[3],"paint_damage":[3],
//            "range":[3],"rate":[3]},
//    "shield_lock",
//    "towers":{"Cannon":{"area","damage","price","range","rate","slow"}},
//    "units":{"Car":{"damage","gate_damage","hp","price","range","speed","squad"}}}
#include <cstdio>
#include <set>
#include <string>
#include <variant>

#include "base/json_writer.hpp"
#include "base/number_text.hpp"
#include "data/branch_catalog.hpp"
#include "data/kinds.hpp"
#include "gates/script_catalogue.hpp"
#include "sim/match/balance.hpp"

namespace {

using namespace pel;

// Steps that act at their time whatever the game shows; the others wait,
// poll or check.
const std::set<std::string_view> PLAIN{"Ui",       "TapUi", "Pointer",       "Capture", "Event",
                                       "Camera",   "TapWorld", "MotionPreview", "Burst"};

// The script's own time as written (838.9039, not its widened double).
double written(float at) { return std::stod(base::format_f32_shortest(at)); }

std::string describe(std::string_view name, const gates::GateScript& script) {
  std::string out;
  base::json::Writer w(out);
  w.begin_object().key("bursts").begin_array();
  for (const gates::GateStep& s : script.steps) {
    if (const auto* b = std::get_if<gates::action::Burst>(&s.action)) {
      w.begin_object().key("at").number(written(s.at)).key("count").integer(b->count);
      w.key("interval").number(written(b->interval)).key("name").word(b->name).end_object();
    }
  }
  w.end_array().key("checks").begin_array();
  std::optional<float> finish;
  std::optional<float> quit;
  for (const gates::GateStep& s : script.steps) {
    if (std::holds_alternative<gates::action::Finish>(s.action)) {
      if (!finish) finish = s.at;
    } else if (const auto* e = std::get_if<gates::action::Event>(&s.action)) {
      if (!quit && std::holds_alternative<gates::app_command::Quit>(e->command)) quit = s.at;
    } else if (!PLAIN.contains(gates::action_name(s.action))) {
      w.begin_object().key("action").word(gates::action_name(s.action)).key("at").number(written(s.at)).end_object();
    }
  }
  w.end_array().key("finish");
  finish ? w.number(written(*finish)) : w.null();
  w.key("frames").begin_array();
  for (const gates::GateStep& s : script.steps) {
    if (const auto* c = std::get_if<gates::action::Capture>(&s.action)) {
      w.begin_object().key("at").number(written(s.at)).key("name").word(c->name).end_object();
    }
  }
  w.end_array().key("last");
  script.steps.empty() ? w.number(0.0) : w.number(written(script.steps.back().at));
  w.key("name").string(name).key("quit");
  quit ? w.number(written(*quit)) : w.null();
  w.key("steps").integer(script.steps.size()).end_object();
  return out;
}

std::string balance() {
  std::string out;
  base::json::Writer w(out);
  const data::specialization::Catalog& c = data::specialization::branch_catalog();
  w.begin_object().key("bank_bonus").numbers(sim::BANK_LEVEL_BONUS).key("bank_cap").number(sim::BANK_BONUS_CAP);
  w.key("branches").begin_object();
  for (std::string_view kind : data::TOWER_KIND_LOWER) {
    w.key(kind).begin_array();
    for (const data::specialization::BranchSpec& b : c.branches) {
      if (b.kind != kind) continue;
      w.begin_object().key("cost").numbers(b.cost).key("count").integers(b.count).key("duration").numbers(b.duration);
      w.key("path").integer(b.path).key("period").numbers(b.period).key("power").numbers(b.power);
      w.key("radius").numbers(b.radius).end_object();
    }
    w.end_array();
  }
  w.end_object();
  w.key("guard_factor").numbers(sim::GUARD_LEVEL_FACTOR);
  w.key("guard_respawn").numbers(sim::GUARD_RESPAWN_SECONDS);
  w.key("heal_lock").number(c.heal_lock);
  w.key("rank").begin_object().key("area").numbers(c.area).key("bank_bonus").numbers(c.bank_bonus);
  w.key("damage").numbers(c.damage).key("guard_damage").numbers(c.guard_damage);
  w.key("guard_health").numbers(c.guard_health).key("guard_respawn").numbers(c.guard_respawn);
  w.key("paint_damage").numbers(c.paint_damage);
  w.key("range").numbers(c.range).key("rate").numbers(c.rate).end_object();
  w.key("shield_lock").number(c.shield_refresh_lock);
  w.key("towers").begin_object();
  for (std::size_t i = 0; i < data::EnumNames<data::TowerKind>::NAMES.size(); ++i) {
    const sim::TowerSpec& t = sim::tower_spec(static_cast<data::TowerKind>(i));
    w.key(data::EnumNames<data::TowerKind>::NAMES[i]).begin_object();
    w.key("area").numbers(t.area).key("damage").numbers(t.damage).key("price").numbers(t.price);
    w.key("range").numbers(t.range).key("rate").numbers(t.rate).key("slow").numbers(t.slow).end_object();
  }
  w.end_object().key("units").begin_object();
  for (std::size_t i = 0; i < data::EnumNames<data::UnitKind>::NAMES.size(); ++i) {
    const sim::UnitSpec& u = sim::unit_spec(static_cast<data::UnitKind>(i));
    w.key(data::EnumNames<data::UnitKind>::NAMES[i]).begin_object();
    w.key("damage").number(u.damage).key("gate_damage").integer(u.gate_damage).key("hp").number(u.hp);
    w.key("price").number(u.price).key("range").number(u.range).key("speed").number(u.speed);
    w.key("squad").integer(u.squad).end_object();
  }
  w.end_object().end_object();
  return out;
}

// The catalogue's names, each after a blank.
std::string known_names() {
  std::string out;
  for (const gates::CatalogueEntry& entry : gates::script_catalogue()) {
    out += ' ';
    out += entry.name;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (argc == 2 && std::string_view(argv[1]) == "--balance") {
    std::printf("%s\n", balance().c_str());
    return status;
  }
  auto print = [](std::string_view name, const gates::GateScript& script) {
    std::printf("%s\n", describe(name, script).c_str());
  };
  if (argc < 2) {
    for (const gates::CatalogueEntry& entry : gates::script_catalogue()) print(entry.name, entry.build(""));
    return status;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::optional<gates::GateScript> script = gates::build_script(argv[i], "")) {
      print(argv[i], *script);
    } else {
      std::fprintf(stderr, "pelmark-gates: no gate script named \"%s\"; this build knows:%s\n", argv[i],
                   known_names().c_str());
      status = 1;
    }
  }
  return status;
}
