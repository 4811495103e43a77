// The encyclopedia screen: its layout, actions, showcase subjects, pointer
// rules and drawing, and every entry drawn in Russian, English and Chinese
// with every character in the glyph table and every text inside its box.
#include "ui/library_ui.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "data/library.hpp"
#include "portrait_screen.hpp"
#include "render/text.hpp"
#include "ui/language_guard.hpp"
#include "ui/library_content.hpp"
#include "ui/menu_pages.hpp"

namespace pel::ui {
namespace {

using data::UiActionId;
using testing::LanguageGuard;
namespace show = render::showcase;

using pel::testing::H;
using pel::testing::W;

// Shorthand for the shared library catalog.
const data::library_content::Catalog& book() { return data::library_content::library(); }

// Opens the entry through the same action a card press sends, so every test starts from the state
// that action sets.
LibraryView opened(std::uint8_t id) {
  LibraryView v;
  v.apply_action(act(UiActionId::LibraryEntry, id));
  return v;
}

// The buttons and vertices produced by one draw.
struct DrawnLibrary {
  ButtonList buttons;
  render::FlatBatch batch;
};

// Defaults to the portrait test screen with no cut-outs.
DrawnLibrary draw_library(LibraryView& v, float width = W, float height = H, std::span<const PixelRect> blocked = {},
           bool match = false) {
  DrawnLibrary d;
  // Drawing also stores the layout and max_scroll in the view, which the tests then read from v.
  draw_library_ui(d.buttons, d.batch, v, width, height, blocked, match);
  return d;
}

std::vector<UiAction> actions(const ButtonList& list) {
  std::vector<UiAction> out;
  for (const UiButton& b : list) out.push_back(b.action);
  return out;
}

// Returns the first button carrying the action, or nullptr.
const UiButton* find_library_button(const ButtonList& list, const UiAction& a) {
  for (const UiButton& b : list)
    if (b.action == a) return &b;
  return nullptr;
}

// --- Layout --------------------------------------------------------------------------

TEST(LibraryLayout, PortraitWithAndWithoutShowcase) {
  // Portrait screen with a showcase. The panel starts at 8, the tabs at 8 + 12 + 48 + 8 = 76, and
  // the title 60 below at 136.
  LibraryLayout with = library_layout(W, H, {}, true);
  EXPECT_FLOAT_EQ(with.s, 1);
  EXPECT_FLOAT_EQ(with.t, 48);
  EXPECT_FLOAT_EQ(with.panel.x, 8);
  EXPECT_FLOAT_EQ(with.panel.h, 944);
  EXPECT_FLOAT_EQ(with.inner_x, 20);
  EXPECT_FLOAT_EQ(with.tabs_y, 8 + 12 + 48 + 8);
  EXPECT_FLOAT_EQ(with.title_y, with.tabs_y + 48 + 12);
  // 0.26 H = 249.6 lies between 164 and 260.
  EXPECT_FLOAT_EQ(with.preview.y, with.title_y + 56);
  EXPECT_FLOAT_EQ(with.preview.h, 249.6f);
  // Under the preview, 8 px of gap lead to the controls row.
  EXPECT_FLOAT_EQ(with.controls_y, with.preview.y + 249.6f + 8);
  EXPECT_FLOAT_EQ(with.body.y, with.controls_y + 48 + 12);
  // The bottom row starts at 892 and the body ends 12 px above it, at 880.
  EXPECT_FLOAT_EQ(with.bottom_y, 20 + 944 - 24 - 48);
  EXPECT_FLOAT_EQ(with.body.y + with.body.h, with.bottom_y - 12);

  LibraryLayout without = library_layout(W, H, {}, false);
  EXPECT_FLOAT_EQ(without.preview.h, 0);
  // Without a showcase there is no preview or controls row, so the body sits 60 px under the
  // title.
  EXPECT_FLOAT_EQ(without.body.y, without.title_y + 60);

  // Cut-outs push the panel down from the top and up from the bottom.
  std::vector<PixelRect> blocked{{200, 0, 140, 40}, {0, 900, 540, 60}};
  LibraryLayout cut = library_layout(W, H, blocked, true);
  // The panel keeps its 8 px margin from both cut-outs: its top is 40 + 8 and its bottom 900 − 8.
  EXPECT_FLOAT_EQ(cut.panel.y, 48);
  EXPECT_FLOAT_EQ(cut.panel.y + cut.panel.h, 892);
}

TEST(LibraryLayout, ShortScreenShrinksTheShowcaseFirst) {
  // On short screens the preview never falls below 44 px and the body keeps at least 1 px. The
  // same holds after the branch row is added, with the body ending at bottom_y − 12 unless that
  // would leave it under 1 px.
  for (float height : {700.0f, 560.0f, 420.0f, 200.0f}) {
    LibraryLayout L = library_layout(W, height, {}, true);
    EXPECT_GE(L.preview.h, 44 - 1e-3f) << height;
    EXPECT_GE(L.body.h, 1) << height;
    LibraryLayout tower = with_branch_row(L);
    EXPECT_GE(tower.preview.h, 44 - 1e-3f) << height;
    EXPECT_GE(tower.body.h, 1) << height;
    EXPECT_FLOAT_EQ(tower.body.y + tower.body.h, std::max(L.bottom_y - 12, tower.body.y + 1)) << height;
  }
  // At 560 px the body keeps 80 px by taking it from the showcase.
  LibraryLayout L = library_layout(W, 560, {}, true);
  EXPECT_NEAR(L.body.h, 80, 1e-3);
  EXPECT_NEAR(L.preview.h, 140, 1e-3);
  LibraryLayout tower = with_branch_row(L);
  EXPECT_NEAR(tower.body.h, 80, 1e-3);
  // The branch row's 56 px come from the showcase, so the body keeps its 80 px.
  EXPECT_NEAR(tower.preview.h, L.preview.h - 56, 1e-3);
}

// --- Actions ---------------------------------------------------------------------------

TEST(LibraryActions, OpeningAnEntryStartsFresh) {
  // Entry 5 lies in category 1; the fields set below are all expected to reset.
  LibraryView v = opened(5);
  v.level = 3;
  v.branch = 2;
  v.yaw = 1;
  v.zoom = 2;
  v.pitch = 1;
  v.animate = false;
  v.scroll = v.scroll_target = 50;
  v.sample_time = 4;
  // Opening an entry again, even the one already open, resets the level, branch, camera,
  // animation, scroll and clock.
  v.apply_action(act(UiActionId::LibraryEntry, 5));
  EXPECT_TRUE(v.entry_open);
  EXPECT_EQ(v.entry_id, 5);
  EXPECT_EQ(v.category, 1);
  EXPECT_EQ(v.level, 1);
  EXPECT_EQ(v.branch, 0);
  EXPECT_TRUE(v.animate);
  EXPECT_FLOAT_EQ(v.yaw, 2.65f);
  EXPECT_FLOAT_EQ(v.pitch, 0.28f);
  EXPECT_FLOAT_EQ(v.zoom, 1);
  EXPECT_FLOAT_EQ(v.scroll, 0);
  EXPECT_FLOAT_EQ(v.sample_time, 0);
  // The starting yaw depends on the entry: 0.5 for entries 1 and 24, 2.65 for entries 5 and 16.
  EXPECT_FLOAT_EQ(opened(1).yaw, 0.5f);
  EXPECT_FLOAT_EQ(opened(16).yaw, 2.65f);
  EXPECT_FLOAT_EQ(opened(24).yaw, 0.5f);
  // An id no entry has changes nothing.
  v.apply_action(act(UiActionId::LibraryEntry, 17));
  EXPECT_EQ(v.entry_id, 5);
}

TEST(LibraryActions, NextAndPreviousWrapInTheCategory) {
  // The towers' category in catalog order, the order Next and Previous walk.
  std::vector<const data::library_content::Entry*> towers = data::library_content::category_entries(book(), 1);
  ASSERT_GE(towers.size(), 2U);
  LibraryView v = opened(towers.back()->id);
  // Next from the last entry wraps to the first, and Previous from the first wraps back to the
  // last.
  v.apply_action(act(UiActionId::LibraryNext));
  EXPECT_EQ(v.entry_id, towers.front()->id);
  v.apply_action(act(UiActionId::LibraryPrevious));
  EXPECT_EQ(v.entry_id, towers.back()->id);
  v.apply_action(act(UiActionId::LibraryPrevious));
  EXPECT_EQ(v.entry_id, towers[towers.size() - 2]->id);
  // Without an open entry nothing happens.
  v.apply_action(act(UiActionId::LibraryContents));
  v.apply_action(act(UiActionId::LibraryNext));
  EXPECT_FALSE(v.entry_open);
}

TEST(LibraryActions, SelectorsKeepTheirRanges) {
  LibraryView rules = opened(1);
  // A rules entry has no branches, so choosing one leaves branch 0.
  rules.apply_action(act(UiActionId::LibraryBranch, 2));
  EXPECT_EQ(rules.branch, 0);
  LibraryView v = opened(19);
  // Levels 0 and 4 lie outside 1–3 and are ignored.
  v.apply_action(act(UiActionId::LibraryLevel, 0));
  v.apply_action(act(UiActionId::LibraryLevel, 4));
  EXPECT_EQ(v.level, 1);
  v.apply_action(act(UiActionId::LibraryLevel, 3));
  EXPECT_EQ(v.level, 3);
  v.yaw = 0;
  // Branch 4 lies outside 0–3 and is ignored.
  v.apply_action(act(UiActionId::LibraryBranch, 4));
  EXPECT_EQ(v.branch, 0);
  // Choosing a branch sets the level back to 1 and the yaw back to 2.65; yaw was set to 0 above to
  // show this.
  v.apply_action(act(UiActionId::LibraryBranch, 2));
  EXPECT_EQ(v.branch, 2);
  EXPECT_EQ(v.level, 1);
  EXPECT_FLOAT_EQ(v.yaw, 2.65f);
  v.apply_action(act(UiActionId::LibraryAnimate));
  EXPECT_FALSE(v.animate);
  // Category 4 lies outside 0–3 and is ignored; a valid category also closes the open entry.
  v.apply_action(act(UiActionId::LibraryCategory, 4));
  EXPECT_EQ(v.category, 1);
  v.apply_action(act(UiActionId::LibraryCategory, 3));
  EXPECT_EQ(v.category, 3);
  EXPECT_FALSE(v.entry_open);
  // The screen's own actions only.
  v.entry_open = true;
  v.entry_id = 19;
  // Actions of other screens leave the whole state as it was.
  for (UiActionId other : {UiActionId::UnitCar, UiActionId::LibraryOpen, UiActionId::MenuBack}) {
    v.apply_action(act(other));
    EXPECT_TRUE(v.entry_open);
    EXPECT_EQ(v.category, 3);
    EXPECT_EQ(v.branch, 2);
    EXPECT_FALSE(v.animate);
  }
}

TEST(LibraryActions, ShowcaseSubjects) {
  using data::TowerKind;
  using data::UnitKind;
  using S = render::ShowcaseSubject;
  // Sets the branch directly instead of through the action, so the subject for any branch can be
  // queried.
  auto subject = [](std::uint8_t id, std::uint8_t branch = 0) {
    LibraryView v = opened(id);
    v.branch = branch;
    return v.showcase_subject();
  };
  // With no entry open there is nothing to show.
  EXPECT_EQ(LibraryView{}.showcase_subject(), std::nullopt);
  EXPECT_EQ(subject(0), S{show::Gate{}});
  EXPECT_EQ(subject(2), S{show::Gate{}});
  // These entries have no model; entry 1's preview is drawn with height 0 elsewhere in this file.
  for (std::uint8_t none : std::array<std::uint8_t, 6>{1, 3, 4, 21, 25, 26}) EXPECT_EQ(subject(none), std::nullopt) << int(none);
  EXPECT_EQ(subject(5), S{show::Tower{TowerKind::Cannon}});
  EXPECT_EQ(subject(7, 3), S{(show::Branch{TowerKind::Glue, 3})});
  EXPECT_EQ(subject(20, 1), S{(show::Branch{TowerKind::Bank, 1})});
  EXPECT_EQ(subject(22), S{show::Unit{UnitKind::Guard}});
  // With a branch chosen, the guard entry shows that branch's guards instead of the plain unit.
  EXPECT_EQ(subject(22, 2), S{show::GuardBranch{2}});
  EXPECT_EQ(subject(9), S{show::Unit{UnitKind::Squad}});
  EXPECT_EQ(subject(16), S{show::Unit{UnitKind::Squad}});
  EXPECT_EQ(subject(12), S{show::Unit{UnitKind::Car}});
  EXPECT_EQ(subject(24), S{show::Unit{UnitKind::Helicopter}});
  EXPECT_EQ(subject(15), S{show::Child{true}});
  EXPECT_EQ(subject(18), S{show::Child{false}});
  EXPECT_EQ(subject(23), S{show::Tower{TowerKind::Cannon}});
  EXPECT_EQ(render::to_string(*subject(7, 3)), "Branch(Glue, 3)");
  EXPECT_EQ(render::to_string(*subject(15)), "Child(true)");
  EXPECT_EQ(render::to_string(*subject(0)), "Gate");
}

// --- Frame and pointers ----------------------------------------------------------------

TEST(LibraryFrame, ScrollEasesAndTheClockRunsWhileAnimating) {
  // A target past max_scroll is clamped on the first step, while scroll only eases part of the way
  // toward it.
  LibraryView v;
  v.max_scroll = 500;
  v.scroll_target = 900;
  v.advance(1.0f / 30);
  EXPECT_FLOAT_EQ(v.scroll_target, 500);
  EXPECT_GT(v.scroll, 0);
  EXPECT_LT(v.scroll, 500);
  // After 121 steps in all, scroll has reached the target, and the clock has summed 121 × 1/30 s
  // because animation was on.
  for (int i = 0; i < 120; ++i) v.advance(1.0f / 30);
  EXPECT_FLOAT_EQ(v.scroll, 500);
  EXPECT_NEAR(v.sample_time, 121.0f / 30, 1e-4);
  v.animate = false;
  // With animation off, the clock stops.
  v.advance(1);
  EXPECT_NEAR(v.sample_time, 121.0f / 30, 1e-4);
}

class LibraryPointers : public ::testing::Test {
 protected:
  // Tower entry 5 is drawn so the layout has a preview. max_scroll is set afterwards because
  // drawing writes it, giving body drags room to scroll.
  void SetUp() override {
    v = opened(5);
    drawn = draw_library(v);
    v.max_scroll = 400;
  }
  LibraryView v;
  DrawnLibrary drawn;
};

TEST_F(LibraryPointers, DraggingThePreviewTurnsTheModelAndNeverTaps) {
  const PixelRect& p = v.layout.preview;
  float x = p.x + p.w / 2, y = p.y + p.h / 2;
  v.pointer_down(1, x, y, NO_ACTION);
  v.pointer_move(1, x + 10, y + 20);
  // A drag of (10, 20) px turns the yaw by −0.012 rad per px and the pitch by +0.008 per px: 0.12
  // and 0.16.
  EXPECT_NEAR(v.yaw, 2.65f - 0.12f, 1e-5);
  EXPECT_NEAR(v.pitch, 0.28f + 0.16f, 1e-5);
  for (int i = 0; i < 50; ++i) v.pointer_move(1, x + 10, y + 20 + 100 * static_cast<float>(i));
  // However far the drag goes, pitch stops at 1.2.
  EXPECT_FLOAT_EQ(v.pitch, 1.2f);
  // A drag over the preview never counts as a tap.
  EXPECT_EQ(v.pointer_up(1, false), std::nullopt);
  // Even a press that never moved.
  v.pointer_down(2, x, y, NO_ACTION);
  EXPECT_EQ(v.pointer_up(2, false), std::nullopt);
}

TEST_F(LibraryPointers, BodyScrollsOnlyOnceMovedAndTapsWhenStill) {
  const PixelRect& b = v.layout.body;
  float x = b.x + 40, y = b.y + 60;
  v.pointer_down(1, x, y, act(UiActionId::LibraryEntry, 6));
  // A 5 px move is still below the drag threshold, so nothing scrolls.
  v.pointer_move(1, x, y - 5);
  EXPECT_FLOAT_EQ(v.scroll_target, 0);
  v.pointer_move(1, x, y - 12);
  // Once the press is a drag, scroll_target reads 7 after 12 px of travel, and scroll takes it at
  // once with no easing.
  EXPECT_FLOAT_EQ(v.scroll_target, 7);
  EXPECT_FLOAT_EQ(v.scroll, 7);
  EXPECT_EQ(v.pointer_up(1, false), std::nullopt);

  v.pointer_down(2, x, y, act(UiActionId::LibraryEntry, 6));
  // A 3 px move keeps the press a tap, reported at the release point.
  v.pointer_move(2, x + 3, y);
  auto tap = v.pointer_up(2, false);
  ASSERT_TRUE(tap.has_value());
  EXPECT_FLOAT_EQ((*tap)[0], x + 3);
  // A cancelled press never taps.
  v.pointer_down(3, x, y, NO_ACTION);
  EXPECT_EQ(v.pointer_up(3, true), std::nullopt);
}

TEST_F(LibraryPointers, ButtonsOutsideTheBodyTapAndPinchZooms) {
  const UiButton* reset = find_library_button(drawn.buttons, act(UiActionId::LibraryReset));
  ASSERT_NE(reset, nullptr);
  // A press on a button outside the body is a PRESS drag and taps on release.
  v.pointer_down(1, reset->x + 5, reset->y + 5, reset->action);
  ASSERT_TRUE(v.drag);
  EXPECT_EQ(v.drag->kind, LibraryDrag::PRESS);
  EXPECT_TRUE(v.pointer_up(1, false).has_value());

  const PixelRect& p = v.layout.preview;
  v.pointer_down(1, p.x + 100, p.y + 100, NO_ACTION);
  // A second finger on the preview turns the two presses into a pinch.
  v.pointer_down(2, p.x + 200, p.y + 100, NO_ACTION);
  ASSERT_TRUE(v.pinch);
  // Finger distance growing from 100 to 200 px doubles the zoom to 2.
  v.pointer_move(2, p.x + 300, p.y + 100);
  EXPECT_FLOAT_EQ(v.zoom, 2);
  // Pointer 7 is not part of the pinch and changes nothing.
  v.pointer_move(7, p.x, p.y);
  EXPECT_FLOAT_EQ(v.zoom, 2);
  // The fingers end 500 px apart, which would zoom far past 2.4; zoom stops at 2.4.
  v.pointer_move(1, p.x - 200, p.y + 100);
  EXPECT_FLOAT_EQ(v.zoom, 2.4f);
  // Lifting a finger ends the pinch, and neither release taps.
  EXPECT_EQ(v.pointer_up(2, false), std::nullopt);
  EXPECT_FALSE(v.pinch);
  EXPECT_EQ(v.pointer_up(1, false), std::nullopt);
}

TEST_F(LibraryPointers, WheelZoomsOverThePreviewAndScrollsElsewhere) {
  const PixelRect& p = v.layout.preview;
  // Over the preview the factor multiplies the zoom; 0.1 would give 0.2 but zoom stops at 0.7.
  v.zoom_gesture(2, p.x + 10, p.y + 10);
  EXPECT_FLOAT_EQ(v.zoom, 2);
  v.zoom_gesture(0.1f, p.x + 10, p.y + 10);
  EXPECT_FLOAT_EQ(v.zoom, 0.7f);
  const PixelRect& b = v.layout.body;
  // Over the body the factor scrolls instead: 1/e (ln = −1) moves the target down by 360 px, e^5
  // moves it up past 0 where it is clamped, and NaN leaves it unchanged.
  v.zoom_gesture(1 / std::exp(1.0f), b.x + 10, b.y + 10);
  EXPECT_NEAR(v.scroll_target, 360, 1e-3);
  v.zoom_gesture(std::exp(5.0f), b.x + 10, b.y + 10);
  EXPECT_FLOAT_EQ(v.scroll_target, 0);
  v.zoom_gesture(std::nanf(""), b.x + 10, b.y + 10);
  EXPECT_FLOAT_EQ(v.scroll_target, 0);
}

// --- Drawing -----------------------------------------------------------------------------

TEST(LibraryDraw, ContentsPageCardsAndHeader) {
  LanguageGuard ru(0);
  LibraryView v;
  // Category 2 lists the unit cards, starting with entry 9.
  v.category = 2;
  DrawnLibrary d = draw_library(v);
  std::vector<UiAction> got = actions(d.buttons);
  ASSERT_GE(got.size(), 5U);
  EXPECT_EQ(got[0], act(UiActionId::LibraryClose));  // back on the contents page
  EXPECT_EQ(got[1], act(UiActionId::LibraryClose));
  // After the two Close buttons come the four category tabs, 0 to 3.
  for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(got[2 + i], act(UiActionId::LibraryCategory, i));
  // The first unit cards, inside the body.
  EXPECT_EQ(got[6], act(UiActionId::LibraryEntry, 9));
  // Every card button is clipped to the body rectangle.
  for (std::size_t i = 6; i < got.size(); ++i) {
    const UiButton& b = d.buttons[i];
    EXPECT_GE(b.y, v.layout.body.y);
    EXPECT_LE(b.y + b.h, v.layout.body.y + v.layout.body.h + 1e-3f);
  }
  // The cards overflow the body, so the draw sets a positive max_scroll.
  EXPECT_GT(v.max_scroll, 0);

  // Scrolled past the first card but for 40 px: that card can no longer be pressed.
  const UiButton first = d.buttons[6];
  // With only 40 px of the first card still inside the body, the card is dropped. At 60 px it
  // stays, clipped to the body's top edge with a height of 60.
  v.scroll = first.h - 40;
  DrawnLibrary scrolled = draw_library(v);
  const UiButton* still = find_library_button(scrolled.buttons, act(UiActionId::LibraryEntry, 9));
  EXPECT_EQ(still, nullptr);
  v.scroll = first.h - 60;
  scrolled = draw_library(v);
  still = find_library_button(scrolled.buttons, act(UiActionId::LibraryEntry, 9));
  ASSERT_NE(still, nullptr);
  EXPECT_FLOAT_EQ(still->y, v.layout.body.y);
  EXPECT_NEAR(still->h, 60, 1e-3);
}

TEST(LibraryDraw, TowerPageSelectorsAndBottomRow) {
  LanguageGuard en(1);
  LibraryView v = opened(19);
  DrawnLibrary d = draw_library(v, W, H, {}, true);
  std::vector<UiAction> got = actions(d.buttons);
  EXPECT_EQ(got[0], act(UiActionId::LibraryContents));
  for (std::uint8_t i = 1; i <= 3; ++i) EXPECT_NE(find_library_button(d.buttons, act(UiActionId::LibraryLevel, i)), nullptr);
  for (std::uint8_t j = 0; j <= 3; ++j) EXPECT_NE(find_library_button(d.buttons, act(UiActionId::LibraryBranch, j)), nullptr);
  EXPECT_NE(find_library_button(d.buttons, act(UiActionId::LibraryAnimate)), nullptr);
  // The bottom row is Previous, Contents and Next, drawn last.
  EXPECT_EQ(got[got.size() - 3], act(UiActionId::LibraryPrevious));
  EXPECT_EQ(got[got.size() - 2], act(UiActionId::LibraryContents));
  EXPECT_EQ(got[got.size() - 1], act(UiActionId::LibraryNext));
  const UiButton* branch = find_library_button(d.buttons, act(UiActionId::LibraryBranch, 0));
  // The branch selectors sit t + 8 below controls_y, and the body starts beneath them.
  EXPECT_FLOAT_EQ(branch->y, v.layout.controls_y + v.layout.t + 8);
  EXPECT_GE(v.layout.body.y, branch->y + branch->h);
  EXPECT_GT(v.layout.preview.h, 0);

  // A rules entry without a model: no selectors, no play or reset.
  LibraryView rules = opened(1);
  DrawnLibrary r = draw_library(rules);
  EXPECT_EQ(find_library_button(r.buttons, act(UiActionId::LibraryAnimate)), nullptr);
  EXPECT_EQ(find_library_button(r.buttons, act(UiActionId::LibraryLevel, 1)), nullptr);
  EXPECT_FLOAT_EQ(rules.layout.preview.h, 0);
}

// Every character of every text the screen can show has its own glyph.
TEST(LibraryDraw, EveryTextHasItsGlyphs) {
  // Gathers every text in each language: labels, titles, summaries, every page at every branch and
  // level that can be chosen, and the branch names.
  std::vector<std::string> texts;
  for (std::uint8_t language = 0; language < 3; ++language) {
    LanguageGuard guard(language);
    for (const auto& [key, triple] : book().labels) texts.push_back(triple[language]);
    for (const auto& e : book().entries) {
      texts.push_back(library_text(e.title));
      texts.push_back(library_text(e.summary));
      const bool tower = is_tower_entry(e.id);
      for (std::uint8_t branch = 0; branch <= (tower ? 3 : 0); ++branch)
        for (std::uint8_t level = 1; level <= (tower ? 3 : 1); ++level)
          for (const PageSection& s : library_page(e.id, branch, level)) {
            texts.push_back(s.heading);
            texts.push_back(s.body);
          }
    }
    for (const auto& b : data::specialization::branch_catalog().branches) texts.push_back(library_text(b.name));
  }
  std::size_t checked = 0;
  for (const std::string& text : texts) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::uint32_t cp = render::next_codepoint(text, pos);
      // Control characters, such as the line breaks in bodies, have no glyph and are skipped.
      if (cp < 0x20) continue;
      ++checked;
      // A glyph returned for a different codepoint means this character is missing from the table.
      EXPECT_EQ(render::lookup_glyph(cp).codepoint, cp) << "U+" << std::hex << cp << " in: " << text;
    }
  }
  // Guards against the gathering having collected next to nothing.
  EXPECT_GT(checked, 10000U);
}

// Glyph quads: uv in the atlas's glyph rows (icons lie in its bottom rows,
// the other shapes carry negative mode codes).
bool is_glyph_vertex(const render::FlatVertex& v) { return v.uv[0] >= 0 && v.uv[1] >= 0 && v.uv[1] < 0.5f; }

// Converts clip coordinates to screen pixels with y flipped, so clip y = 1 is the top row.
std::array<float, 2> pixel_of(const render::FlatVertex& v, float width, float height) {
  return {(v.clip[0] + 1) / 2 * width, (1 - v.clip[1]) / 2 * height};
}

// Draws a page at every scroll step and checks that every glyph lies in the
// panel, and that none inside the body reaches the strip a clipped line
// would be cut at.
void expect_text_in_boxes(LibraryView& v, const std::string& what) {
  // A first draw fills max_scroll before the scroll steps are chosen.
  draw_library(v);
  const float max_scroll = v.max_scroll;
  // Steps half a body height per draw, with the last draw clamped to max_scroll so the page's end
  // is always checked.
  for (float scroll = 0;; scroll += v.layout.body.h / 2) {
    v.scroll = std::min(scroll, max_scroll);
    DrawnLibrary d = draw_library(v);
    const LibraryLayout& L = v.layout;
    const PixelRect& panel = L.panel;
    const PixelRect& body = L.body;
    std::size_t glyphs = 0;
    for (const render::FlatVertex& vx : d.batch.vertices) {
      if (!is_glyph_vertex(vx)) continue;
      ++glyphs;
      auto [x, y] = pixel_of(vx, W, H);
      ASSERT_GE(x, panel.x - 0.5f) << what;
      ASSERT_LE(x, panel.x + panel.w + 0.5f) << what;
      ASSERT_GE(y, panel.y - 0.5f) << what;
      ASSERT_LE(y, panel.y + panel.h + 0.5f) << what;
      ASSERT_GE(x, L.inner_x - 0.5f) << what << " at y " << y;
      ASSERT_LE(x, L.inner_x + L.inner_w + 0.5f) << what << " at y " << y;
      // Only glyphs strictly inside the body's vertical span are held to the stricter right edge.
      if (y > body.y + 0.5f && y < body.y + body.h - 0.5f) {
        // The widest text of the body (a heading) ends 2 s short of its edge.
        ASSERT_LE(x, body.x + body.w - 1.0f) << what << " at y " << y << " scroll " << v.scroll;
      }
    }
    EXPECT_GT(glyphs, 0U) << what;
    if (scroll >= max_scroll) break;
  }
}

TEST(LibraryDraw, EveryEntryOpensInEveryLanguageWithItsTextInItsBoxes) {
  // The catalog is expected to hold 26 entries.
  EXPECT_EQ(book().entries.size(), 26U);
  for (std::uint8_t language = 0; language < 3; ++language) {
    LanguageGuard guard(language);
    for (std::uint8_t category = 0; category < 4; ++category) {
      LibraryView contents;
      contents.category = category;
      expect_text_in_boxes(contents, fmt::format("contents {} language {}", category, language));
    }
    for (const auto& e : book().entries) {
      LibraryView v = opened(e.id);
      ASSERT_TRUE(v.entry_open);
      DrawnLibrary d = draw_library(v);
      // Every open entry's first button is Contents.
      EXPECT_EQ(d.buttons[0].action, act(UiActionId::LibraryContents)) << int(e.id);
      const bool tower = is_tower_entry(e.id);
      for (std::uint8_t branch = 0; branch <= (tower ? 3 : 0); ++branch)
        for (std::uint8_t level = 1; level <= (tower ? 3 : 1); level = static_cast<std::uint8_t>(level + 2)) {
          v.branch = branch;
          v.level = level;
          expect_text_in_boxes(v,
                               fmt::format("entry {} branch {} level {} language {}", e.id, branch, level, language));
        }
    }
  }
}

}  // namespace
}  // namespace pel::ui
