// The App's side of the command bus: serving the requests, answering the
// target lists once the interface is drawn, and gathering what the state
// document reads of the App. Everything the documents need of the App is
// picked up here and nowhere else; the documents themselves are written by
// the capture library from these plain inputs.
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "capture/state_document.hpp"
#include "capture/ui_targets.hpp"

namespace pel::app {

namespace {

// Both overloads flatten a rectangle into x, y, width, height in that order, so every rectangle in
// the documents has one layout whatever type it started as.
std::array<float, 4> rect_of(const Rect& r) { return {r.x, r.y, r.w, r.h}; }
std::array<float, 4> rect_of(const render::PixelRect& r) { return {r.x, r.y, r.w, r.h}; }

// The cutouts are read once and used twice: copied into the document, and passed on to place the
// HUD's top bar across the play width around them.
capture::DisplayInputs display_of(const ScreenLayout& layout) {
  capture::DisplayInputs d;
  std::vector<Rect> cutouts = layout.play_cutouts();
  for (const Rect& r : cutouts) d.cutouts.push_back(rect_of(r));
  d.field = layout.battle_band();
  d.header = rect_of(hud_top_bar(static_cast<float>(layout.play_width()), cutouts));
  d.safe_insets = layout.insets;
  return d;
}

// Copies the link's plain fields. Two come from elsewhere: `running` is asked of the App, and
// `side` is the match's local side rather than a field of the link.
capture::NetworkInputs network_of(const App& app) {
  capture::NetworkInputs n;
  n.error = app.net.status_is_failure;
  n.host = app.net.host;
  n.metrics = app.net.link_metrics.to_json();
  n.online = app.net.online;
  n.paused = app.net.paused;
  n.ready = app.net.ready;
  n.room = app.net.room_code;
  n.room_page = app.net.room_page;
  n.rooms = app.net.rooms;
  n.running = app.networked_match_running();
  n.session = app.net.session;
  n.side = app.match.local_side;
  n.status = app.net.status_text;
  n.verified = app.net.hello_ok;
  return n;
}

// The open entry and its drawn page sections are filled in only while an entry is open; otherwise
// they stay empty, whatever `entry_id` holds.
capture::LibraryViewState library_of(const ui::LibraryView& v) {
  capture::LibraryViewState l;
  l.animate = v.animate;
  l.body = rect_of(v.layout.body);
  l.branch = v.branch;
  l.category = v.category;
  if (v.entry_open) l.entry = v.entry_id;
  l.level = v.level;
  l.max_scroll = v.max_scroll;
  if (v.entry_open) {
    for (const ui::PageSection& section : v.drawn) l.page.push_back({section.heading, section.body});
  }
  l.unit = v.layout.s;
  l.panel = rect_of(v.layout.panel);
  l.pitch = v.pitch;
  l.preview = rect_of(v.layout.preview);
  l.return_to = v.return_screen;
  l.sample_time = v.sample_time;
  l.scroll = v.scroll;
  l.scroll_target = v.scroll_target;
  l.yaw = v.yaw;
  l.zoom = v.zoom;
  return l;
}

// The PictureReports come back by value, so their parts are moved into the inputs rather than
// copied. The view, tower fire and entered units go in as pointers into the App, so these inputs
// are good only until the App changes.
capture::AppStateInputs state_inputs(const App& app) {
  capture::AppStateInputs in;
  in.audio = app.sound->status_json();
  in.local_environment = app.platform->room_clock_report();
  PictureReports picture = app.presentation->reports();
  in.camera = std::move(picture.camera);
  in.render = std::move(picture.render);
  in.debris = std::move(picture.debris);
  in.room_toys = std::move(picture.room_toys);
  in.library_preview = std::move(picture.library_preview);
  in.children = std::move(picture.children);
  in.cat_render = std::move(picture.cat_render);
  in.library = library_of(app.menus.library);
  // Only a subject the library reports is given, as its index narrowed to a byte.
  if (std::optional<render::ShowcaseSubject> subject = app.menus.library.showcase_subject()) {
    in.showcase_subject = static_cast<std::uint8_t>(subject->index());
  }

  in.front = app.menus.screen;
  in.playing = app.match.running;
  in.seed = app.match.seed;
  in.selected_level = app.menus.selected_level;
  in.campaign_progress = app.process.settings.campaign;
  in.formation = app.process.settings.formation;
  // Quality appears twice: the effective level the frame uses, and the raw setting narrowed to a
  // byte.
  in.settings = {app.process.settings.difficulty, app.frame.effective_quality, app.process.settings.gyro, app.process.settings.language,
                 static_cast<std::uint8_t>(app.process.settings.quality)};
  in.display = display_of(app.process.layout);
  // The interface as last drawn: the bus is served before this frame draws.
  for (const render::TextOverflow& t : app.frame.ui_batch.overflows) {
    in.display.text_overflow.push_back(
        {t.text, {t.box.x, t.box.y, t.box.w, t.box.h}, {t.ink.x, t.ink.y, t.ink.w, t.ink.h}, t.over, t.covered});
  }
  const ui::FormScroll& form = app.menus.hud.form_scroll;
  in.form_scroll = {rect_of(form.body), form.maximum, form.offset};
  in.network = network_of(app);
  // The rally aim is only reported in rally mode, and the lesson only while one runs; otherwise
  // both stay unset.
  if (app.match.rally_mode) in.rally_aim = app.match.rally_slot;
  in.sling_aim = app.match.sling_aim;
  if (app.match.lesson) in.lesson = capture::LessonInputs{app.match.lesson->level, app.match.lesson->step};
  in.wave_planner = app.menus.planner.report_json();
  // The house view is only built on the campaign screen.
  if (app.menus.screen == data::MenuScreen::Campaign) {
    in.campaign_house = ui::house_view_json(data::house_projections(), app.menus.house_view, house_pose(app));
    // As last drawn: the bus is served before this frame draws.
    (*in.campaign_house)["drawn"] = ui::house_drawn_json(app.menus.house_drawn);
  }
  in.tutorial_focus = current_lesson_focus(app);
  // Stays null when the match has no view yet.
  if (app.match.views.view) in.view = &*app.match.views.view;
  in.local_side = app.match.local_side;
  in.tower_fire = &app.match.tower_fire;
  in.units_entered = &app.match.units_entered;
  in.save_failed = save_failed();
  return in;
}

}  // namespace

// Builds the inputs and writes the document in one expression, so the pointers they hold never
// outlive the call.
std::string App::state_document() const { return capture::state_document(state_inputs(*this)); }

// The bus gets a callback rather than a finished document, so it decides whether and when one is
// built.
void App::serve_bus_requests() {
  scripted.bus.serve([this] { return state_document(); });
}

// Runs after the interface is drawn. Toy targets are only asked for while a match runs. The world
// view carries the play width and the layout height so the toys can be placed in play-area pixels.
// Without a match, only the HUD's buttons are listed.
void App::answer_ui_lists() {
  scripted.bus.answer_ui_lists([this] {
    std::optional<ToyTargets> targets;
    if (match.running) targets = presentation->toy_targets();
    std::optional<capture::WorldView> world;
    if (targets) {
      world = capture::WorldView{targets->toys, targets->view_proj, static_cast<float>(process.layout.play_width()),
                                 static_cast<float>(process.layout.height)};
    }
    return capture::target_list_text(menus.hud.buttons, world);
  });
}

}  // namespace pel::app
