/*
 * Runs the encyclopedia screen: the contents list of one of four categories, or an entry page with
 * an optional 3D showcase, level and branch selectors and a scrolling text body. draw_library_ui
 * rebuilds the button list, the layout and the page on every frame and stores the layout, the page
 * and the scroll limit in the LibraryView. Between frames, the pointer handlers, zoom_gesture and
 * advance read the layout and max_scroll from the last draw. apply_action changes the view in
 * response to button actions. Scrolling content goes into a separate batch that is clipped to the
 * body rectangle and then merged into the main batch.
 */
#include "ui/library_ui.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/library.hpp"
#include "render/text.hpp"
#include "ui/library_content.hpp"
#include "ui/localization.hpp"
#include "ui/menu_pages.hpp"
#include "ui/text_wrap.hpp"

namespace pel::ui {
namespace {

using data::UiActionId;
using data::library_content::Entry;
using render::FlatBatch;
namespace show = render::showcase;

constexpr Rgba SHOWCASE_PANEL{0.07f, 0.18f, 0.23f, 0.85f};
constexpr Rgba LIST_CARD{0.1f, 0.24f, 0.3f, 0.92f};
constexpr Rgba RELATED_CARD{0.12f, 0.26f, 0.31f, 0.9f};
constexpr Rgba LIGHT_TEXT{0.84f, 0.91f, 0.93f, 1.0f};

// A contents tab: its label key and tab icon. Its index in CATEGORIES is the category id.
struct Category {
  std::string_view label;
  std::uint32_t icon;
};
// The index is the category id, 0 to 3. draw_library_ui stops the program on any id outside this
// range before it indexes the array.
constexpr std::array<Category, 4> CATEGORIES{{{"rules", 100}, {"towers", 6}, {"units", 0}, {"room", 105}}};
constexpr std::uint32_t RELATED_ICON = 100;
// Must match the branch icon base in library_content.cpp, so the selector and the page show the
// same icon.
constexpr std::uint32_t BRANCH_ICON_BASE = 15;

// Pixels a press may travel before it counts as a drag, in layout units.
constexpr float MOVE_THRESHOLD = 7;
// Yaw change per layout unit dragged sideways in the preview. The sign makes a rightward drag
// lower the yaw.
constexpr float TURN_PER_PIXEL = 0.012f;
constexpr float TILT_PER_PIXEL = 0.008f;
// The range pitch is clamped to while dragging. A reset puts it back at LIBRARY_DEFAULT_PITCH.
constexpr float PITCH_MIN = -0.12f;
constexpr float PITCH_MAX = 1.2f;
// Scroll distance, in layout units, per unit of the natural log of a zoom ratio over the body.
constexpr float WHEEL_SCROLL = 360;
// Rate of the exponential ease toward the scroll target. At 60 frames per second, each frame
// closes about 26% of the remaining gap.
constexpr float SCROLL_EASE = 18;
// Below this gap the scroll jumps to its target, so the ease does not creep forever.
constexpr float SCROLL_SNAP = 0.02f;

const data::library_content::Catalog& catalog() { return data::library_content::library(); }

// Edges count as inside.
bool inside(const PixelRect& r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// Gives a card that scrolls in the body a button only for its part inside the body, and only when
// at least MIN_VISIBLE_BUTTON of it shows. The width stops 8s short of the body's right edge,
// leaving the strip where the scroll thumb is drawn.
void card_button(ButtonList& list, const LibraryLayout& L, float y, float height, std::uint8_t id) {
  const PixelRect& body = L.body;
  float top = std::max(y, body.y);
  float bottom = std::min(y + height, body.y + body.h);
  if (bottom - top >= MIN_VISIBLE_BUTTON)
    list.push_back({act(UiActionId::LibraryEntry, id), body.x, top, body.w - 8 * L.s, bottom - top});
}

// --- Entry page ---------------------------------------------------------------------

void draw_controls(ButtonList& list, FlatBatch& batch, const LibraryView& v, const Entry& entry, float W, float H) {
  const LibraryLayout& L = v.layout;
  const float s = L.s, t = L.t;
  const bool tower = is_tower_entry(entry.id);
  float x0 = L.inner_x;
  // Tower entries get three square level buttons first. Play and reset then share whatever width
  // is left after them.
  if (tower) {
    for (std::uint8_t i = 1; i <= 3; ++i) {
      PixelRect r{L.inner_x + static_cast<float>(i - 1) * (t + 8 * s), L.controls_y, t, t};
      labelled_button(list, batch, act(UiActionId::LibraryLevel, i), r, W, H, std::string(1, char('0' + i)),
                      v.level == i, true);
    }
    x0 = L.inner_x + 3 * (t + 8 * s);
  }
  // Two equal halves with an 8s gap between them.
  const float wp = (L.inner_x + L.inner_w - x0 - 8 * s) / 2;
  labelled_button(list, batch, act(UiActionId::LibraryAnimate), {x0, L.controls_y, wp, t}, W, H,
                  library_label(v.animate ? "stop" : "play"), false, true);
  labelled_button(list, batch, act(UiActionId::LibraryReset), {x0 + wp + 8 * s, L.controls_y, wp, t}, W, H,
                  library_label("reset"), false, true);
  // Only tower entries get the branch row, placed one control row below.
  if (!tower) return;

  const float y = L.controls_y + t + 8 * s;
  // Four equal buttons with three 8s gaps, so 24s of the width goes to gaps.
  const float wb = (L.inner_w - 24 * s) / 4;
  const data::TowerKind kind = *entry_tower_kind(entry.id);
  for (std::uint8_t j = 0; j < 4; ++j) {
    const float x = L.inner_x + static_cast<float>(j) * (wb + 8 * s);
    labelled_button(list, batch, act(UiActionId::LibraryBranch, j), {x, y, wb, t}, W, H, "", v.branch == j, true);
    // Slot 0 is the base tower, with the entry's icon. A path the catalog lacks keeps that icon
    // and the base label.
    std::uint64_t icon = entry.icon;
    std::string_view name = library_label("branch_base");
    if (j > 0) {
      if (const auto* b = data::specialization::branch_by_kind_path(kind, j)) {
        icon = BRANCH_ICON_BASE + b->id;
        name = library_text(b->name);
      }
    }
    batch.icon(static_cast<std::uint32_t>(icon), x + wb / 2, y + 16 * s, 14 * s, W, H);
    fitted(batch, name, 1.8f * s, {x + 6 * s, y + 31 * s, wb - 12 * s, 14 * s}, W, H,
           v.branch == j ? GOLD : LIGHT_TEXT);
  }
}

// The sections and related entries into the scrolling batch; returns the
// content's end (its y with the scroll added back).
float draw_entry_body(ButtonList& list, FlatBatch& scratch, const LibraryView& v, const Entry& entry, float W,
                      float H) {
  const LibraryLayout& L = v.layout;
  const float s = L.s;
  const PixelRect& body = L.body;
  // Content is laid out from the body top shifted up by the scroll. Clipping to the body happens
  // later, when the scratch batch is merged.
  float y = body.y - v.scroll;
  for (const PageSection& section : v.drawn) {
    scratch.icon(static_cast<std::uint32_t>(section.icon), body.x + 18 * s, y + 12 * s, 18 * s, W, H);
    // Each wrapped heading line takes 30s. text_pieces then returns the y below the body text.
    for (const std::string& line : wrap_text(section.heading, body.w - 46 * s, 2.9f * s)) {
      scratch.boxed_text(line, body.x + 44 * s, y, 2.9f * s, {body.x + 44 * s, NAN, body.w - 46 * s, NAN}, W, H,
                         GOLD);
      y += 30 * s;
    }
    y += 8 * s;
    y = text_pieces(scratch, section.body, body.x, y, body.w - 8 * s, s, W, H, LIGHT_TEXT, 2.85f);
    y += 24 * s;
  }

  scratch.icon(RELATED_ICON, body.x + 18 * s, y + 12 * s, 18 * s, W, H);
  scratch.boxed_text(library_label("related"), body.x + 44 * s, y, 2.9f * s, {body.x + 44 * s, NAN, body.w - 46 * s, NAN},
                     W, H, GOLD);
  y += 42 * s;
  // Related cards are at least 44 pixels tall whatever the scale.
  const float hr = std::max(60 * s, 44.0f);
  for (std::uint8_t id : entry.related) {
    const Entry* other = data::library_content::find_entry(catalog(), id);
    // A related id with no catalog entry is skipped without leaving a gap.
    if (other == nullptr) continue;
    scratch.panel(body.x, y, body.w - 8 * s, hr, 14 * s, W, H, RELATED_CARD);
    scratch.icon(static_cast<std::uint32_t>(other->icon), body.x + 30 * s, y + 30 * s, 18 * s, W, H);
    fitted(scratch, library_text(other->title), 2.6f * s, {body.x + 60 * s, y + 12 * s, body.w - 80 * s, 36 * s}, W, H,
           NEAR_WHITE);
    card_button(list, L, y, hr, id);
    y += hr + 8 * s;
  }
  // Adding the scroll back makes the content end independent of the scroll, so the caller can
  // derive max_scroll from it.
  return y + v.scroll;
}

// Draws the entry's title, the showcase frame and controls when there is a model, the scrolling
// body, and the previous, contents and next buttons. Returns the body's content end.
float draw_entry_page(ButtonList& list, FlatBatch& batch, FlatBatch& scratch, const LibraryView& v, const Entry& entry,
                      bool showcase, float W, float H) {
  const LibraryLayout& L = v.layout;
  const float s = L.s;
  batch.icon(static_cast<std::uint32_t>(entry.icon), L.inner_x + 24 * s, L.title_y + 24 * s, 24 * s, W, H);
  fitted(batch, library_text(entry.title), 3.6f * s,
         {L.inner_x + 60 * s, L.title_y + 6 * s, L.inner_w - 60 * s, 36 * s}, W, H, NEAR_WHITE);
  // Without a model the play and reset buttons would have nothing to act on
  // and would sit over the body's first lines.
  if (showcase) {
    const PixelRect& p = L.preview;
    batch.panel(p.x, p.y, p.w, p.h, 22 * s, W, H, SHOWCASE_PANEL);
    fitted(batch, library_label("rotate"), 1.85f * s, {p.x + 12 * s, p.y + p.h - 29 * s, p.w - 24 * s, 17 * s}, W, H,
           MUTED);
    draw_controls(list, batch, v, entry, W, H);
  }
  float end = draw_entry_body(list, scratch, v, entry, W, H);
  // Three equal bottom buttons with two 8s gaps.
  const float w3 = (L.inner_w - 16 * s) / 3;
  constexpr std::array<std::pair<UiActionId, std::string_view>, 3> BOTTOM{{{UiActionId::LibraryPrevious, "previous"},
                                                                           {UiActionId::LibraryContents, "contents"},
                                                                           {UiActionId::LibraryNext, "next"}}};
  for (std::size_t k = 0; k < BOTTOM.size(); ++k)
    labelled_button(list, batch, act(BOTTOM[k].first),
                    {L.inner_x + static_cast<float>(k) * (w3 + 8 * s), L.bottom_y, w3, L.t}, W, H,
                    library_label(BOTTOM[k].second), false, true);
  return end;
}

// --- Contents page ------------------------------------------------------------------

float draw_contents(ButtonList& list, FlatBatch& batch, FlatBatch& scratch, const LibraryView& v, float W, float H) {
  const LibraryLayout& L = v.layout;
  const float s = L.s;
  const PixelRect& body = L.body;
  const Category& cat = CATEGORIES[v.category];
  batch.icon(cat.icon, L.inner_x + 24 * s, L.title_y + 24 * s, 23 * s, W, H);
  fitted(batch, library_label(cat.label), 3.6f * s, {L.inner_x + 60 * s, L.title_y + 6 * s, L.inner_w - 60 * s, 36 * s},
         W, H, NEAR_WHITE);
  float y = body.y - v.scroll;
  for (const Entry* e : data::library_content::category_entries(catalog(), v.category)) {
    std::vector<std::string> lines = wrap_text(library_text(e->summary), body.w - 108 * s, 2.1f * s);
    // A card grows 24 units per summary line over 60, with 96 as the minimum. One line gives 96s,
    // and three lines give 132s.
    const float hc = std::max(24.0f * static_cast<float>(lines.size()) + 60.0f, 96.0f) * s;
    scratch.panel(body.x, y, body.w - 8 * s, hc, 20 * s, W, H, LIST_CARD);
    scratch.icon(static_cast<std::uint32_t>(e->icon), body.x + 40 * s, y + hc / 2, 28 * s, W, H);
    const std::string& title = library_text(e->title);
    // Sizes the title so its width at size 1, times the size, fits the column, with 3s as the
    // ceiling. The 1e-3 floor prevents a division by zero on an empty title.
    const float title_size = std::min(3 * s, (body.w - 108 * s) / std::max(render::text_width(title, 1.0f), 1e-3f));
    // The card's text column.
    const PixelRect column{body.x + 88 * s, y, body.w - 108 * s, hc};
    scratch.boxed_text(title, column.x, y + 12 * s, title_size, column, W, H, NEAR_WHITE);
    for (std::size_t j = 0; j < lines.size(); ++j)
      scratch.boxed_text(lines[j], column.x, y + (24.0f * static_cast<float>(j) + 48.0f) * s, 2.1f * s, column, W, H,
                         MUTED);
    card_button(list, L, y, hc, e->id);
    y += hc + 8 * s;
  }
  // The contents page shows the tagline where an entry page has its bottom buttons.
  fitted(batch, library_label("tagline"), 2 * s, {L.inner_x, L.bottom_y, L.inner_w, L.t}, W, H, MUTED);
  return y + v.scroll;
}

}  // namespace

// --- View state ---------------------------------------------------------------------

float library_default_yaw(bool entry_open, std::uint8_t id) {
  // The contents page, and every entry outside these ids, start at yaw 0.5. Entries 5 to 14, 16
  // and 19 to 23 start at 2.65.
  if (!entry_open) return 0.5f;
  bool turned = (id >= 5 && id <= 14) || id == 16 || (id >= 19 && id <= 23);
  return turned ? 2.65f : 0.5f;
}

void LibraryView::reset_camera() {
  pitch = LIBRARY_DEFAULT_PITCH;
  zoom = 1.0f;
  yaw = library_default_yaw(entry_open, entry_id);
}

// Also drops any drag or pinch in progress, so a gesture never carries into a new page or level.
void LibraryView::reset_scrolling() {
  scroll = scroll_target = max_scroll = 0;
  drag.reset();
  pinch.reset();
}

void LibraryView::open_entry(std::uint8_t id) {
  const Entry* e = data::library_content::find_entry(catalog(), id);
  // An unknown id leaves the view as it was.
  if (e == nullptr) return;
  // The category follows the entry, so previous and next step within the entry's own category.
  category = e->category;
  entry_open = true;
  entry_id = id;
  sample_time = 0;
  level = 1;
  branch = 0;
  animate = true;
  reset_camera();
  reset_scrolling();
}

// Keeps the open entry, page and scroll, and only clears any gesture in progress.
void LibraryView::open_from(MenuScreen from) {
  return_screen = from;
  drag.reset();
  pinch.reset();
}

void LibraryView::apply_action(const UiAction& a) {
  const std::uint8_t arg = a.small;
  switch (a.id) {
    case UiActionId::LibraryContents:
      entry_open = false;
      reset_scrolling();
      return;
    case UiActionId::LibraryCategory:
      // Ids above 3 are ignored here. Otherwise draw_library_ui would stop the program on them.
      if (arg > 3) return;
      category = arg;
      entry_open = false;
      reset_scrolling();
      return;
    case UiActionId::LibraryEntry: open_entry(arg); return;
    case UiActionId::LibraryPrevious:
    case UiActionId::LibraryNext: {
      if (!entry_open) return;
      const Entry* open = data::library_content::find_entry(catalog(), entry_id);
      // An open entry outside this category (or gone) has no neighbours here.
      if (open == nullptr || open->category != category) return;
      const Entry* next =
          data::library_content::step_in_category(catalog(), entry_id, a.id == UiActionId::LibraryNext ? 1 : -1);
      if (next != nullptr) open_entry(next->id);
      return;
    }
    case UiActionId::LibraryLevel:
      // Only levels 1 to 3 are accepted. Level 0 never comes from a button.
      if (arg < 1 || arg > 3) return;
      level = arg;
      reset_scrolling();
      return;
    case UiActionId::LibraryBranch:
      // Branches exist only on an open tower entry. Picking one returns to level 1 and the default
      // camera.
      if (arg > 3 || !entry_open || !is_tower_entry(entry_id)) return;
      branch = arg;
      level = 1;
      reset_scrolling();
      reset_camera();
      return;
    case UiActionId::LibraryAnimate: animate = !animate; return;
    case UiActionId::LibraryReset: reset_camera(); return;
    default: return;
  }
}

std::optional<render::ShowcaseSubject> LibraryView::showcase_subject() const {
  if (!entry_open) return std::nullopt;
  using data::TowerKind;
  using data::UnitKind;
  // Tower entries other than the guards' page show the tower at branch 0, or the chosen branch.
  if (std::optional<TowerKind> kind = entry_tower_kind(entry_id); kind && entry_id != 22) {
    if (branch == 0) return show::Tower{*kind};
    return show::Branch{*kind, branch};
  }
  switch (entry_id) {
    case 0:
    case 2: return show::Gate{};
    case 22:
      // The guards' page shows the guard unit at branch 0, or the chosen guard branch.
      if (branch == 0) return show::Unit{UnitKind::Guard};
      return show::GuardBranch{branch};
    case 9:
    case 16: return show::Unit{UnitKind::Squad};
    case 15: return show::Child{true};
    case 18: return show::Child{false};
    case 23: return show::Tower{TowerKind::Cannon};
    default:
      // Other unit entries show their unit. Ids with nothing to show get no showcase, which also
      // removes the preview area from the layout.
      if (std::optional<UnitKind> unit = entry_unit_kind(entry_id)) return show::Unit{*unit};
      return std::nullopt;
  }
}

render::ShowcaseView LibraryView::showcase_view() const {
  return {level, yaw, pitch, zoom, sample_time, layout.preview, layout.s};
}

// The showcase clock runs only while animation is on.
void LibraryView::advance(float dt) {
  if (animate) sample_time += dt;
  // The target is clamped first because max_scroll may have shrunk since the last draw.
  scroll_target = std::clamp(scroll_target, 0.0f, std::max(max_scroll, 0.0f));
  scroll += (scroll_target - scroll) * (1 - std::exp(-SCROLL_EASE * dt));
  if (std::fabs(scroll_target - scroll) < SCROLL_SNAP) scroll = scroll_target;
}

// --- Pointers -------------------------------------------------------------------------

void LibraryView::pointer_down(std::int64_t pointer, float px, float py, const UiAction& under) {
  // The first pointer starts the drag. Its kind comes from where it lands: the preview turns the
  // model, the body or a spot with no action scrolls, and anything else is a press.
  if (!drag) {
    LibraryDrag d;
    d.pointer = pointer;
    d.start = d.last = {px, py};
    if (inside(layout.preview, px, py)) {
      d.kind = LibraryDrag::TURN;
    } else if (inside(layout.body, px, py) || is_none(under)) {
      d.kind = LibraryDrag::SCROLL;
    } else {
      d.kind = LibraryDrag::PRESS;
    }
    drag = d;
    return;
  }
  // A second pointer always marks the drag as moved, so the first pointer no longer counts as a
  // tap. It starts a pinch only while the first pointer turns the model and the second also lands
  // in the preview.
  drag->moved = true;
  if (drag->kind == LibraryDrag::TURN && !pinch && pointer != drag->pointer && inside(layout.preview, px, py)) {
    float dx = px - drag->last[0], dy = py - drag->last[1];
    // The starting distance is floored at 1 pixel, so the later zoom ratio never divides by zero.
    pinch = LibraryPinch{pointer, {px, py}, std::max(std::sqrt(dx * dx + dy * dy), 1.0f)};
  }
}

void LibraryView::pointer_move(std::int64_t pointer, float px, float py) {
  if (!drag) return;
  // Falls back to scale 1 before any layout has been drawn.
  const float s = layout.s > 0 ? layout.s : 1.0f;
  // During a pinch, only the two pinch pointers count. The zoom follows the change in their
  // distance: from 100 to 120 pixels scales it by 1.2. The stored distance is then updated, so
  // each move applies only its own change.
  if (pinch) {
    if (pointer == drag->pointer) {
      drag->last = {px, py};
    } else if (pointer == pinch->pointer) {
      pinch->last = {px, py};
    } else {
      return;
    }
    float dx = drag->last[0] - pinch->last[0], dy = drag->last[1] - pinch->last[1];
    float d = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
    zoom = std::clamp(zoom * d / pinch->distance, LIBRARY_ZOOM_MIN, LIBRARY_ZOOM_MAX);
    pinch->distance = d;
    return;
  }
  if (pointer != drag->pointer) return;
  float dx = px - drag->last[0], dy = py - drag->last[1];
  drag->last = {px, py};
  float fx = px - drag->start[0], fy = py - drag->start[1];
  // The threshold is measured from the start point, not the last move, so a slow drift still
  // becomes a drag.
  if (std::sqrt(fx * fx + fy * fy) > MOVE_THRESHOLD * s) drag->moved = true;
  if (drag->kind == LibraryDrag::TURN) {
    // Dividing by s turns pixels into layout units, so the same drag in layout units turns the
    // model by the same amount at any screen size.
    yaw += -TURN_PER_PIXEL * dx / s;
    pitch = std::clamp(pitch + TILT_PER_PIXEL * dy / s, PITCH_MIN, PITCH_MAX);
  } else if (drag->kind == LibraryDrag::SCROLL && drag->moved) {
    scroll_target = std::clamp(scroll_target - dy, 0.0f, std::max(max_scroll, 0.0f));
    scroll = scroll_target;
  }
}

std::optional<std::array<float, 2>> LibraryView::pointer_up(std::int64_t pointer, bool cancelled) {
  // Lifting the second pinch finger ends only the pinch. The first finger keeps its drag.
  if (pinch && pinch->pointer == pointer) {
    pinch.reset();
    return std::nullopt;
  }
  if (!drag || drag->pointer != pointer) return std::nullopt;
  LibraryDrag d = *drag;
  drag.reset();
  // Only an unmoved, uncancelled press or scroll-start ends as a tap, returned at its last
  // position. Turns never give a tap.
  if (d.kind == LibraryDrag::TURN || d.moved || cancelled) return std::nullopt;
  return d.last;
}

void LibraryView::zoom_gesture(float ratio, float px, float py) {
  // Ratios that are not finite or not positive are ignored, because the log below needs a positive
  // value.
  if (!std::isfinite(ratio) || !(ratio > 0)) return;
  if (inside(layout.preview, px, py)) {
    zoom = std::clamp(zoom * ratio, LIBRARY_ZOOM_MIN, LIBRARY_ZOOM_MAX);
  } else {
    float s = layout.s > 0 ? layout.s : 1.0f;
    // The log makes opposite gestures cancel. A ratio of 2 moves the target up by about 250s, and
    // a ratio of 0.5 moves it down by the same amount.
    scroll_target = std::clamp(scroll_target - WHEEL_SCROLL * s * std::log(ratio), 0.0f, std::max(max_scroll, 0.0f));
  }
}

// --- Layout -----------------------------------------------------------------------------

LibraryLayout library_layout(float W, float H, std::span<const PixelRect> blocked, bool has_showcase) {
  LibraryLayout L;
  // All sizes scale with unit_of(W). Fixed pixel floors, such as the 44 pixels for buttons, keep
  // controls usable on small screens.
  const float s = unit_of(W);
  const float e = 8 * s;
  float top = e, bottom = H - e;
  // Blocked rectangles in the top half push the panel's top below them. All others lift its bottom
  // above them.
  for (const PixelRect& r : blocked) {
    if (r.y < H / 2) {
      top = std::max(top, r.y + r.h + e);
    } else {
      bottom = std::min(bottom, r.y - e);
    }
  }
  L.s = s;
  L.panel = {e, top, W - 16 * s, std::max(bottom - top, 1.0f)};
  const float pad = std::max(12 * s, 8.0f);
  L.t = std::max(48 * s, 44.0f);
  L.inner_x = e + pad;
  L.inner_w = W - 16 * s - 2 * pad;
  L.inner_top = top + pad;
  L.tabs_y = L.inner_top + L.t + 8 * s;
  L.title_y = L.tabs_y + L.t + 12 * s;
  const float A = L.title_y + 56 * s;
  // The preview height is 26% of H, at most 260s and never under 164s.
  const float hs = std::max(std::min(0.26f * H, 260 * s), 164 * s);
  L.bottom_y = L.inner_top + L.panel.h - 2 * pad - L.t;
  const float D = has_showcase ? A + hs + 8 * s + L.t + 12 * s : L.title_y + 60 * s;
  // F is how much the preview shrinks so the body keeps 80s of height. At most hs − 44 is taken,
  // so the preview stays at least 44 pixels tall. For example, 50s of body space gives F = 30s.
  const float F =
      has_showcase ? std::min(std::max(80 * s - std::max(L.bottom_y - D - 12 * s, 0.0f), 0.0f), std::max(hs - 44, 0.0f))
                   : 0.0f;
  L.body = {L.inner_x, D - F, L.inner_w, std::max(L.bottom_y - 12 * s - (D - F), 1.0f)};
  L.preview = has_showcase ? PixelRect{L.inner_x, A, L.inner_w, hs - F} : PixelRect{};
  L.controls_y = has_showcase ? A + hs + 8 * s - F : A;
  return L;
}

// Makes room for the branch selector row under the level controls. The body moves down by one row,
// and the preview gives up height, down to 44 pixels, when the body would drop below 80s. The
// controls move up by the same shrink.
LibraryLayout with_branch_row(LibraryLayout L) {
  const float s = L.s;
  const float R = L.t + 8 * s;
  const float need = std::max(80 * s - (L.body.h - R), 0.0f);
  const float shrink = std::min(need, std::max(L.preview.h - 44, 0.0f));
  L.preview.h -= shrink;
  L.controls_y -= shrink;
  L.body.y += R - shrink;
  L.body.h = std::max(L.bottom_y - 12 * s - L.body.y, 1.0f);
  return L;
}

// --- Drawing ------------------------------------------------------------------------------

void draw_library_ui(ButtonList& buttons, FlatBatch& batch, LibraryView& view, float W, float H,
                     std::span<const PixelRect> blocked, bool match_running) {
  // Checked before CATEGORIES is indexed with the category.
  if (view.category > 3) base::fatal(fmt::format("раздел библиотеки {} вне 0..3", view.category));
  buttons.clear();
  const Entry* entry = view.entry_open ? data::library_content::find_entry(catalog(), view.entry_id) : nullptr;
  // A showcase needs both a found entry and a subject to show. Without one, the layout leaves out
  // the preview and the controls.
  const bool showcase = entry != nullptr && view.showcase_subject().has_value();
  LibraryLayout L = library_layout(W, H, blocked, showcase);
  if (entry != nullptr && is_tower_entry(entry->id)) L = with_branch_row(L);
  // Stored for the pointer handlers and advance, which use this frame's layout until the next
  // draw.
  view.layout = L;
  view.drawn.clear();
  if (entry != nullptr) view.drawn = library_page(entry->id, view.branch, view.level);
  const float s = L.s, t = L.t;

  dim_screen(batch, W, H, DIMMING);
  batch.panel(L.panel.x, L.panel.y, L.panel.w, L.panel.h, 28 * s, W, H, PANEL);
  // The header's back action goes to the contents from an open entry and closes the library from
  // the contents.
  card(buttons, batch, {L.inner_x, L.inner_top, L.inner_w, s}, W, H, library_label("short"),
       library_label(match_running ? "paused" : "offline"),
       act(entry != nullptr ? UiActionId::LibraryContents : UiActionId::LibraryClose), act(UiActionId::LibraryClose));

  const float wt = (L.inner_w - 24 * s) / 4;
  for (std::uint8_t i = 0; i < 4; ++i) {
    const float x = L.inner_x + static_cast<float>(i) * (wt + 8 * s);
    labelled_button(buttons, batch, act(UiActionId::LibraryCategory, i), {x, L.tabs_y, wt, t}, W, H, "",
                    view.category == i, true);
    batch.icon(CATEGORIES[i].icon, x + 24 * s, L.tabs_y + 24 * s, 12 * s, W, H);
    fitted(batch, library_label(CATEGORIES[i].label), 2.1f * s, {x + 42 * s, L.tabs_y + 12 * s, wt - 54 * s, 24 * s}, W,
           H, view.category == i ? GOLD : LIGHT_TEXT);
  }

  FlatBatch scratch;
  scratch.vertices.reserve(FORM_VERTICES);
  // The scratch batch copies the main batch's glass-panel setting, so the panels it draws match
  // the main batch before the two are merged.
  scratch.glass_panels = batch.glass_panels;
  const float end = entry != nullptr ? draw_entry_page(buttons, batch, scratch, view, *entry, showcase, W, H)
                                     : draw_contents(buttons, batch, scratch, view, W, H);
  // The content end minus the body's bottom edge is how far the body can scroll. Short content
  // gives 0.
  view.max_scroll = std::max(0.0f, end - L.body.y - L.body.h);

  batch.push_clipped(scratch, L.body, W, H);
  // The thumb's height is proportional to how much of the content is visible, with 28s as the
  // minimum. For example, h = 400 and max_scroll = 400 give 200. Its position follows the scroll
  // fraction.
  if (view.max_scroll > 1) {
    const PixelRect& b = L.body;
    const float th = std::max(b.h * b.h / (b.h + view.max_scroll), 28 * s);
    const float top = b.y + (b.h - th) * std::clamp(view.scroll / view.max_scroll, 0.0f, 1.0f);
    batch.rounded_rect(b.x + b.w - 3 * s, top, 3 * s, th, 1.5f * s, W, H, SCROLL_THUMB);
  }
}

}  // namespace pel::ui
