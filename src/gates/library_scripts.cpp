// The encyclopedia tours: every entry of the catalogue in three languages and
// the encyclopedia from inside a paused match ("library", with its short
// campaign variant), and every tower entry's branches and ranks
// ("branches-library"). Their times come from one running f32 clock, each
// advance one addition, in the order written.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/env.hpp"
#include "data/library.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;

// Entries also captured scrolled to the bottom, and at levels 2 and 3.
constexpr std::array<std::uint8_t, 10> BOTTOM_ENTRIES{1, 5, 15, 18, 19, 20, 21, 22, 23, 24};
// Entries also captured after LibraryLevel 2 and after LibraryLevel 3; all three are in
// BOTTOM_ENTRIES too, so their level frames come after their bottom frame.
constexpr std::array<std::uint8_t, 3> LEVEL_ENTRIES{19, 20, 22};
// Captured once more at level 3, as "{lang}-tower-level-3".
constexpr std::uint8_t LEVEL_TOWER = 5;
// The entry campaign_tour opens after capturing its contents page.
constexpr std::uint8_t CAMPAIGN_ENTRY = 26;
// The entry tapped open from inside the match, whose preview the pointer steps then drag and
// pinch.
constexpr std::uint8_t SLING_ENTRY = 15;

// The entries branches_library_script walks through paths 1 to 3 and their ranks before scrolling
// their text.
constexpr std::array<std::uint8_t, 7> TOWER_ENTRIES{5, 6, 7, 8, 19, 20, 22};
// Entries branches_library_script captures only as an overview and after one scroll, with no
// branches.
constexpr std::array<std::uint8_t, 3> ARTICLE_ENTRIES{2, 11, 24};

// A pan_zoom with no pan, so only the anchor and the zoom act.
constexpr std::array<float, 2> NO_DELTA{0.0F, 0.0F};
// A pinch this small, anchored low, scrolls a page to its bottom.
constexpr std::array<float, 2> BOTTOM_ANCHOR{0.0F, -0.7F};
// The zoom of that pinch; campaign_tour's contents page uses 0.01F with the same anchor.
constexpr float TO_BOTTOM = 0.00001F;

// A linear search; the lists searched hold at most ten ids.
bool contains(std::span<const std::uint8_t> ids, std::uint8_t id) { return std::ranges::find(ids, id) != ids.end(); }

// The running time: `at(d)` places a step d later without advancing.
struct Clock {
  // Moved only by advance, so two advances of 0.3F and 0.35F are two rounded f32 additions, which
  // may differ from one addition of 0.65F.
  float t;
  void advance(float d) { t += d; }
  float at(float d) const { return t + d; }
};

// For each tour language: the language set, the encyclopedia opened, each entry of `ids` with its
// extra frames, the units contents, the encyclopedia closed; then the in-match part and the quit.
// Each language's contents frame falls 1.25 s after its first step, at 1.55 s with a clock
// starting at 0.3.
void full_tour(StepList& s, std::span<const std::uint8_t> ids, bool low) {
  s.capture(0.1F, "home");
  // Starts after the "home" frame at 0.1; with `low` it moves to 1.0, past the three settings
  // steps at 0.3, 0.5 and 0.7.
  Clock c{0.3F};
  if (low) {
    s.ui(0.3F, MenuSettings);
    s.ui(0.5F, QualityLow);
    s.ui(0.7F, MenuBack);
    c.t = 1.0F;
  }
  for (const auto& [code, language] : TOUR_LANGUAGES) {
    s.ui(c.t, MenuLanguage);
    c.advance(0.25F);
    s.ui(c.t, language);
    c.advance(0.25F);
    s.ui(c.t, MenuBack);
    c.advance(0.25F);
    s.ui(c.t, LibraryOpen);
    c.advance(0.5F);
    s.capture(c.t, tour_name("{lang}-00-contents", code));
    c.advance(0.5F);
    // An entry takes 1.1 s, plus 1.1 s when in BOTTOM_ENTRIES, 0.8 s for LEVEL_TOWER and 1.7 s for
    // LEVEL_ENTRIES; entry 19 takes 1.1 + 1.1 + 1.7 = 3.9 s.
    for (std::uint8_t n : ids) {
      s.ui(c.t, LibraryEntry, n);
      c.advance(0.6F);
      s.capture(c.t, tour_name("{lang}-entry-{id}", code, n));
      c.advance(0.5F);
      if (contains(BOTTOM_ENTRIES, n)) {
        // After the top frame, so that each entry is captured both at its top and at its bottom.
        s.pan_zoom(c.t, NO_DELTA, BOTTOM_ANCHOR, TO_BOTTOM);
        c.advance(0.6F);
        s.capture(c.t, tour_name("{lang}-entry-{id}-bottom", code, n));
        c.advance(0.5F);
      }
      // Entry 5 is also in BOTTOM_ENTRIES, so this level-3 frame follows its bottom frame.
      if (n == LEVEL_TOWER) {
        s.ui(c.t, LibraryLevel, 3);
        c.advance(0.3F);
        s.capture(c.t, tour_name("{lang}-tower-level-3", code));
        c.advance(0.5F);
      }
      if (contains(LEVEL_ENTRIES, n)) {
        s.ui(c.t, LibraryLevel, 2);
        c.advance(0.35F);
        s.capture(c.t, tour_name("{lang}-entry-{id}-level-2", code, n));
        c.advance(0.5F);
        s.ui(c.t, LibraryLevel, 3);
        c.advance(0.35F);
        s.capture(c.t, tour_name("{lang}-entry-{id}-level-3", code, n));
        c.advance(0.5F);
      }
    }
    s.ui(c.t, LibraryContents);
    c.advance(0.2F);
    s.ui(c.t, LibraryCategory, 2);
    c.advance(0.4F);
    s.capture(c.t, tour_name("{lang}-units-contents", code));
    c.advance(0.4F);
    // Closed at the end of each pass, so that the next pass starts again from MenuLanguage.
    s.ui(c.t, LibraryClose);
    c.advance(0.3F);
  }

  // The encyclopedia from inside a match: opened from the battle, the sling
  // page turned, pinched, frozen and scrolled, then closed back to the match
  // and to the pause menu.
  const Clock g = c;
  // Every time below is a fixed offset from g, which never advances; the match started by MenuPlay
  // gets 3.4 s before the first unit is ordered.
  s.ui(g.at(0.0F), MenuLanguage);
  s.ui(g.at(0.2F), LanguageRu);
  s.ui(g.at(0.4F), MenuBack);
  s.ui(g.at(0.6F), MenuPlay);
  s.ui(g.at(4.0F), UnitSquad);
  s.capture(g.at(4.3F), "match-before-library");
  s.tap(g.at(4.7F), LibraryOpen);
  s.tap(g.at(4.9F), LibraryCategory, 3);
  s.tap(g.at(5.1F), LibraryEntry, SLING_ENTRY);
  s.capture(g.at(5.7F), "paused-start");
  s.capture(g.at(7.4F), "sling-loading");
  s.capture(g.at(8.4F), "sling-release");
  s.capture(g.at(9.5F), "paused-later");
  // The anchor values a library pointer step takes: 0 for the body rectangle, 1 for the preview
  // rectangle.
  constexpr std::uint8_t BODY = 0;
  constexpr std::uint8_t PREVIEW = 1;
  // One finger, id 800, pressed, moved across the preview and released, each step 0.2 s apart.
  s.library_pointer(g.at(9.8F), 800, {0.35F, 0.45F}, POINTER_PRESS, PREVIEW);
  s.library_pointer(g.at(10.0F), 800, {0.65F, 0.55F}, POINTER_MOVE, PREVIEW);
  s.library_pointer(g.at(10.2F), 800, {0.65F, 0.55F}, POINTER_RELEASE, PREVIEW);
  s.capture(g.at(10.6F), "sling-rotated");
  // Two fingers, 802 and 803; only 803 moves, widening their gap from 0.30 to 0.45 of the
  // preview's width, and both are then released.
  s.library_pointer(g.at(10.7F), 802, {0.35F, 0.5F}, POINTER_PRESS, PREVIEW);
  s.library_pointer(g.at(10.72F), 803, {0.65F, 0.5F}, POINTER_PRESS, PREVIEW);
  s.library_pointer(g.at(10.76F), 803, {0.8F, 0.5F}, POINTER_MOVE, PREVIEW);
  s.library_pointer(g.at(10.8F), 803, {0.8F, 0.5F}, POINTER_RELEASE, PREVIEW);
  s.library_pointer(g.at(10.82F), 802, {0.35F, 0.5F}, POINTER_RELEASE, PREVIEW);
  s.tap(g.at(10.9F), LibraryAnimate);
  s.capture(g.at(11.2F), "frozen-start");
  s.capture(g.at(12.2F), "frozen-later");
  // Finger 801 drags up the body from 0.85 to 0.25 of its height.
  s.library_pointer(g.at(12.5F), 801, {0.5F, 0.85F}, POINTER_PRESS, BODY);
  s.library_pointer(g.at(12.6F), 801, {0.5F, 0.25F}, POINTER_MOVE, BODY);
  s.library_pointer(g.at(12.7F), 801, {0.5F, 0.25F}, POINTER_RELEASE, BODY);
  s.capture(g.at(13.0F), "article-scrolled");
  s.tap(g.at(13.2F), LibraryClose);
  s.capture(g.at(14.5F), "match-resumed");
  s.ui(g.at(15.0F), MenuToggle);
  s.tap(g.at(15.3F), LibraryOpen);
  s.tap(g.at(15.7F), LibraryClose);
  s.capture(g.at(16.0F), "returned-to-pause");
  s.ui(g.at(16.3F), MenuResume);
  s.capture(g.at(17.0F), "done-resumed");
  // Half a second after the last frame is asked for.
  s.quit(g.at(17.5F));
}

// Each language gets a fixed 6 s window from 0.5 + 6 × i, its last step at +5.4; with three tour
// languages the last close falls at 17.9, 0.6 s before the quit at 18.5.
void campaign_tour(StepList& s) {
  for (std::size_t i = 0; i < TOUR_LANGUAGES.size(); ++i) {
    const auto [code, language] = TOUR_LANGUAGES[i];
    const Clock c{0.5F + 6.0F * static_cast<float>(i)};
    s.ui(c.at(0.0F), MenuLanguage);
    s.ui(c.at(0.3F), language);
    s.ui(c.at(0.6F), MenuBack);
    s.ui(c.at(0.9F), LibraryOpen);
    s.ui(c.at(1.2F), LibraryCategory, 0);
    s.pan_zoom(c.at(1.8F), NO_DELTA, BOTTOM_ANCHOR, 0.01F);
    s.capture(c.at(2.5F), tour_name("{lang}-campaign-contents", code));
    s.ui(c.at(3.0F), LibraryEntry, CAMPAIGN_ENTRY);
    s.capture(c.at(3.8F), tour_name("{lang}-campaign-top", code));
    s.pan_zoom(c.at(4.2F), NO_DELTA, BOTTOM_ANCHOR, TO_BOTTOM);
    s.capture(c.at(5.0F), tour_name("{lang}-campaign-bottom", code));
    s.ui(c.at(5.4F), LibraryClose);
  }
  s.quit(18.5F);
}

// A finger from low on the body to its top: the page scrolls.
void scroll_body(StepList& s, const Clock& c, std::int64_t id) {
  // `id` is the finger's id; anchor 0 is the body, dragged from 0.85 to 0.05 of its height within
  // 0.2 s.
  s.library_pointer(c.at(0.0F), id, {0.5F, 0.85F}, POINTER_PRESS, 0);
  s.library_pointer(c.at(0.1F), id, {0.5F, 0.05F}, POINTER_MOVE, 0);
  s.library_pointer(c.at(0.2F), id, {0.5F, 0.05F}, POINTER_RELEASE, 0);
}

}  // namespace

// With campaign_only, `entry_ids` and `options.low` go unused.
GateScript library_script(std::string out_dir, std::span<const std::uint8_t> entry_ids, LibraryTourOptions options) {
  StepList s;
  if (options.campaign_only) {
    campaign_tour(s);
  } else {
    full_tour(s, entry_ids, options.low);
  }
  return std::move(s).finish(std::move(out_dir));
}

GateScript library_script(std::string out_dir) {
  LibraryTourOptions options;
  // Only whether each variable is set is read, never its value.
  options.campaign_only = base::env("PEL_LIBRARY_CAMPAIGN_ONLY").has_value();
  // The short tour never lowers the graphics, and does not ask.
  if (!options.campaign_only) options.low = base::env("PEL_LIBRARY_LOW").has_value();
  // In the catalogue's order, and left empty for the campaign tour, which does not read it.
  std::vector<std::uint8_t> ids;
  if (!options.campaign_only) {
    for (const data::library_content::Entry& e : data::library_content::library().entries) ids.push_back(e.id);
  }
  return library_script(std::move(out_dir), ids, options);
}

// A tower entry takes 0.25 + 3 × (0.25 + 3 × 0.65) + 0.8 = 7.65 s in the "ru" pass and 3.75 s in
// the others, where only rank 3 is tapped.
GateScript branches_library_script(std::string out_dir) {
  StepList s;
  Clock c{0.3F};
  for (const auto& [code, language] : TOUR_LANGUAGES) {
    s.ui(c.t, MenuLanguage);
    s.ui(c.at(0.2F), language);
    s.ui(c.at(0.4F), MenuBack);
    s.ui(c.at(0.6F), LibraryOpen);
    c.advance(1.0F);
    // Ranks 1 and 2 only in the first pass.
    constexpr std::array<std::uint8_t, 3> ALL_RANKS{1, 2, 3};
    // Chosen by the language code, not by the pass's place; last(1) leaves only rank 3.
    const std::span<const std::uint8_t> ranks =
        code == "ru" ? std::span<const std::uint8_t>(ALL_RANKS) : std::span<const std::uint8_t>(ALL_RANKS).last(1);
    for (std::uint8_t n : TOWER_ENTRIES) {
      s.ui(c.t, LibraryEntry, n);
      c.advance(0.25F);
      for (std::uint8_t p = 1; p <= 3; ++p) {
        s.tap(c.t, LibraryBranch, p);
        c.advance(0.25F);
        for (std::uint8_t r : ranks) {
          s.tap(c.t, LibraryLevel, r);
          // Made lasting because a Capture holds a view of its name, which must outlive this
          // formatted string.
          s.capture(c.at(0.3F), lasting_name(fmt::format("{}-entry-{}-path-{}-rank-{}", code, n, p, r)));
          c.advance(0.3F);
          c.advance(0.35F);
        }
      }
      // The scroll takes 0.2 s, and its frame is asked for 0.4 s after it starts.
      scroll_body(s, c, 913);
      s.capture(c.at(0.4F), tour_name("{lang}-entry-{id}-text", code, n));
      c.advance(0.8F);
    }
    // Opened, captured 0.4 s later, scrolled 0.8 s after opening, captured 0.4 s after the scroll
    // starts, and followed by a 0.8 s gap.
    for (std::uint8_t n : ARTICLE_ENTRIES) {
      s.ui(c.t, LibraryEntry, n);
      s.capture(c.at(0.4F), tour_name("{lang}-entry-{id}-overview", code, n));
      c.advance(0.4F);
      c.advance(0.4F);
      scroll_body(s, c, 914);
      s.capture(c.at(0.4F), tour_name("{lang}-entry-{id}-scroll", code, n));
      c.advance(0.8F);
    }
    s.ui(c.t, LibraryClose);
    c.advance(0.3F);
  }
  // At the clock's last value, 0.3 s after the final LibraryClose.
  s.quit(c.t);
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace pel::gates
