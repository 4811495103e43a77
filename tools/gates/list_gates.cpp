// pelmark-gates [NAME...]: one JSON line per gate script of this build (or
// per named one), built as the game would build it with this environment:
//   {"bursts":[{"at","count","interval","name"}],"checks":[{"action","at"}],
//    "finish":at|null,"frames":[{"at","name"}],"last":at,"name":..,
//    "quit":at|null,"steps":n}
// "frames" are the Capture steps, "finish" and "quit" the first Finish and
// Quit event, "last" the time of the last step. A name this build does not
// know is left out; the exit status is then 1.
#include <cstdio>
#include <set>
#include <string>
#include <variant>

#include "base/json_writer.hpp"
#include "base/number_text.hpp"
#include "gates/script_catalogue.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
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
      status = 1;
    }
  }
  return status;
}
