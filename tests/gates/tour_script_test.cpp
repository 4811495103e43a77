// The tour scripts as built: each one's step count and last time, the f32
// sums of their running clocks, the variables they read and what the
// encyclopedia tours make of the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "data/room_layout.hpp"
#include "gate_steps.hpp"
#include "gates/script_catalogue.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;

// Sets a variable for the scope; none unsets it.
class ScopedEnv {
 public:
  // The old value is saved before anything changes, so the destructor can put it back; a null
  // value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable if it had none. name_ is only a pointer, so
  // the name passed in must outlive the object; every caller here passes a literal.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copying is refused so that only one object restores a given variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

using pel::testing::ui_step;

// The returned views point into the script's Capture names, so the script must outlive them.
std::vector<std::string_view> frames(const GateScript& s) {
  std::vector<std::string_view> out;
  for (const GateStep& step : s.steps) {
    if (const auto* c = std::get_if<action::Capture>(&step.action)) out.push_back(c->name);
  }
  return out;
}

// The time of the frame `name`; NaN when the script has none.
float frame_at(const GateScript& s, std::string_view name) {
  // Takes the first Capture with that name, in step order.
  for (const GateStep& step : s.steps) {
    if (const auto* c = std::get_if<action::Capture>(&step.action); c && c->name == name) return step.at;
  }
  // NaN compares unequal to every time, so an EXPECT_EQ against a missing frame fails rather than
  // passing by accident.
  return std::nanf("");
}

// True only for an Event step whose command is Quit.
bool is_quit(const GateStep& step) {
  const auto* e = std::get_if<action::Event>(&step.action);
  return e && std::holds_alternative<app_command::Quit>(e->command);
}

using pel::testing::in_time_order;

struct Expected {
  std::string_view name;
  std::size_t steps;
  float last;
  bool ends_with_quit;
};

// Built from the catalogue with none of the variables they read set.
TEST(TourScripts, StepCountsAndLastTimes) {
  // Every variable the catalogue reads is unset for this scope, so the default variant of each
  // tour is built; the old values return at the end of the test.
  ScopedEnv a("PEL_FRONTIER_LANGUAGE", nullptr), b("PEL_ONLINE_ROOMS_UI", nullptr), c("PEL_LIBRARY_LOW", nullptr),
      d("PEL_LIBRARY_CAMPAIGN_ONLY", nullptr), e("PEL_TABLE_LOW", nullptr);
  // The last times are f32 running sums and are compared exactly; 163.44998 is what the summed
  // clock produces, not a rounded 163.45.
  const std::vector<Expected> table{
      {"options", 44, 17.4F, false},         {"languages", 76, 30.4F, false},
      {"languages-reload", 7, 5.6F, false},  {"audit-ui", 58, 19.3F, false},
      {"audit-window", 17, 45.0F, false},    {"online-ui", 57, 24.3F, false},
      {"voices", 81, 74.6F, false},          {"library", 324, 163.44998F, true},
      {"branches-library", 448, 124.65008F, true}, {"carpet", 28, 16.0F, true},
      {"room-surface", 28, 16.0F, true},     {"presentation", 20, 29.0F, false},
      {"gates-review", 10, 8.0F, true},      {"room-review", 9, 5.2F, false},
      {"table-room", 22, 18.0F, false},       {"table-detail", 39, 91.0F, true},
  };
  for (const Expected& x : table) {
    SCOPED_TRACE(x.name);
    std::optional<GateScript> s = build_script(x.name, "out");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->out_dir, "out");
    EXPECT_EQ(s->steps.size(), x.steps);
    // Exact float equality, because the script and this table must agree on the same f32 value.
    EXPECT_EQ(s->steps.back().at, x.last);
    EXPECT_EQ(is_quit(s->steps.back()), x.ends_with_quit);
    EXPECT_TRUE(in_time_order(*s));
  }
  // The two names build identical scripts.
  EXPECT_EQ(build_script("carpet", "x"), build_script("room-surface", "x"));
  // The room check takes over the room review.
  std::optional<GateScript> room = build_script("room-review", "x");
  EXPECT_EQ(room->steps.back(), (GateStep{5.2F, action::RoomCheck{0}}));
  // The table tour ends with the room check's wait for a tower's fire.
  std::optional<GateScript> tour = build_script("table-room", "x");
  EXPECT_EQ(tour->steps.back(), (GateStep{18.0F, action::RoomCheck{ROOM_TOWER_FIRE_STAGE}}));
}

TEST(TourScripts, AuditLanguageAndItsBlockSums) {
  // Only the exact lowercase values "en" and "zh" pick a language. Upper case, any other code, an
  // empty string and an unset variable all fall back to Russian.
  for (const auto& [value, language] : std::vector<std::pair<const char*, UiActionId>>{
           {nullptr, UiActionId::LanguageRu},
           {"en", UiActionId::LanguageEn},
           {"zh", UiActionId::LanguageZh},
           {"EN", UiActionId::LanguageRu},
           {"de", UiActionId::LanguageRu},
           {"", UiActionId::LanguageRu}}) {
    ScopedEnv env("PEL_FRONTIER_LANGUAGE", value);
    GateScript s = audit_ui_script("out");
    SCOPED_TRACE(value ? value : "unset");
    EXPECT_EQ(s.steps[1], ui_step(0.1F, language));
  }
  GateScript s = audit_ui_script("out", std::nullopt);
  // The first pause block: 9.4 + 0.2 in f32 is 9.599999, not 9.6.
  EXPECT_NE(9.4F + 0.2F, 9.6F);
  // The expected step is built from the same f32 sum, so it is only found if the script adds its
  // pauses in the same order.
  auto language_step = std::ranges::find(s.steps, ui_step(9.4F + 0.2F, UiActionId::LanguageRu));
  EXPECT_NE(language_step, s.steps.end());
  // 9.4 + 3.0 + 0.4, summed in f32.
  EXPECT_EQ(frame_at(s, "08_language_zh"), 9.4F + 1.5F * 2 + 0.4F);
}

TEST(TourScripts, OnlineScreensCodeOrRoomList) {
  {
    // An empty value still counts as set and picks the room-list screens.
    ScopedEnv env("PEL_ONLINE_ROOMS_UI", "");
    GateScript rooms = online_ui_script("out");
    EXPECT_EQ(rooms.steps.size(), 43U);
    EXPECT_TRUE(is_quit(rooms.steps.back()));
    EXPECT_EQ(rooms.steps.back().at, 42.0F);
    // 28.0 + 9.8, in f32.
    EXPECT_EQ(frame_at(rooms, "zh_rooms_back"), 28.0F + 9.8F);
  }
  // With the variable unset, the code-entry screens are built instead: 57 steps and no closing
  // Quit.
  ScopedEnv env("PEL_ONLINE_ROOMS_UI", nullptr);
  GateScript code = online_ui_script("out");
  EXPECT_EQ(code.steps.size(), 57U);
  EXPECT_FALSE(is_quit(code.steps.back()));
  EXPECT_EQ(frames(code).front(), "ru_home");
  EXPECT_EQ(frame_at(code, "en_edited"), 9.0F + 5.0F);
  // Six digits of a code, one every 0.2 s.
  std::size_t digits = 0;
  for (const GateStep& step : code.steps) {
    // Counts the Ui steps that press an online digit, wherever they fall.
    if (const auto* u = std::get_if<action::Ui>(&step.action); u && u->action.id == UiActionId::OnlineDigit) ++digits;
  }
  // 21 digit presses in all.
  EXPECT_EQ(digits, 3U * 7U);
}

TEST(TourScripts, VoicesBurstsPerLanguage) {
  GateScript s = voices_script("out");
  std::vector<std::pair<float, std::string_view>> bursts;
  for (const GateStep& step : s.steps) {
    // Every burst takes 7 frames, 0.25 s apart.
    if (const auto* b = std::get_if<action::Burst>(&step.action)) {
      EXPECT_EQ(b->count, 7);
      EXPECT_EQ(b->interval, 0.25F);
      bursts.emplace_back(step.at, b->name);
    }
  }
  ASSERT_EQ(bursts.size(), 6U);
  // The first burst comes at 1.2 + 0.85 = 2.05 s.
  EXPECT_EQ(bursts[0], std::make_pair(1.2F + 0.85F, std::string_view("ru-ready")));
  // The sixth burst comes at 1.2 + 50 + 7.25 = 58.45 s, two 25-second language blocks later.
  EXPECT_EQ(bursts[5], std::make_pair(1.2F + 25.0F * 2 + 7.25F, std::string_view("zh-assault")));
}

// --- Encyclopedia tours -------------------------------------------------------------

std::vector<std::uint8_t> shipped_ids() {
  std::vector<std::uint8_t> ids;
  // Ids 0 to 26 without 17: 26 entries.
  for (int id = 0; id <= 26; ++id) {
    if (id != 17) ids.push_back(static_cast<std::uint8_t>(id));
  }
  return ids;
}

TEST(LibraryTour, EveryEntryInThreeLanguagesThenTheMatch) {
  ScopedEnv low("PEL_LIBRARY_LOW", nullptr), only("PEL_LIBRARY_CAMPAIGN_ONLY", nullptr);
  GateScript s = library_script("out");
  // With both variables unset, the default build equals an explicit build from the shipped ids
  // with default options.
  EXPECT_EQ(s, library_script("out", shipped_ids(), {}));
  EXPECT_EQ(s.steps.front(), (GateStep{0.1F, action::Capture{"home"}}));
  // The Russian block's first entries, from the running f32 clock.
  EXPECT_EQ(s.steps[6], ui_step(((((0.3F + 0.25F) + 0.25F) + 0.25F) + 0.5F) + 0.5F, UiActionId::LibraryEntry, 0));
  EXPECT_FLOAT_EQ(s.steps[6].at, 2.05F);
  EXPECT_FLOAT_EQ(frame_at(s, "ru-entry-0"), 2.65F);
  EXPECT_FLOAT_EQ(frame_at(s, "ru-entry-1-bottom"), 4.85F);
  // Removing the 0.5 s and three 0.25 s pauses before the contents frame gives the start of the
  // English block, about 48.85 s.
  EXPECT_NEAR(frame_at(s, "en-00-contents") - 0.5F - 0.25F * 3, 48.85F, 1e-3);
  EXPECT_NEAR(frame_at(s, "zh-00-contents") - 0.5F - 0.25F * 3, 97.40F, 1e-3);
  EXPECT_NEAR(frame_at(s, "match-before-library") - 4.3F, 145.95F, 1e-3);

  const std::vector<std::string_view> names = frames(s);
  // 148 Capture frames across the three languages and the match.
  EXPECT_EQ(names.size(), 148U);
  for (std::string_view lang : {"ru", "en", "zh"}) {
    for (std::uint8_t id : shipped_ids()) {
      EXPECT_NE(std::ranges::find(names, tour_name("{lang}-entry-{id}", lang, id)), names.end()) << lang << int(id);
    }
    EXPECT_FALSE(std::isnan(frame_at(s, tour_name("{lang}-tower-level-3", lang))));
    // Entry 22 has a level-3 frame in each language, while entry 2 has no bottom frame.
    EXPECT_FALSE(std::isnan(frame_at(s, tour_name("{lang}-entry-{id}-level-3", lang, 22))));
    EXPECT_TRUE(std::isnan(frame_at(s, tour_name("{lang}-entry-{id}-bottom", lang, 2))));
  }
  // The sling page is turned and scrolled through the screen's own rectangles.
  std::size_t preview = 0, body = 0;
  for (const GateStep& step : s.steps) {
    // Pointer steps on anchor 1 count as preview gestures; those on any other anchor count as body
    // gestures.
    if (const auto* p = std::get_if<action::Pointer>(&step.action)) (p->anchor == 1 ? preview : body)++;
  }
  EXPECT_EQ(preview, 8U);
  EXPECT_EQ(body, 3U);
}

TEST(LibraryTour, FollowsTheCatalogue) {
  // No entry 5, entry 19 without its neighbours, in an order of its own.
  const std::vector<std::uint8_t> ids{22, 3, 19};
  GateScript s = library_script("out", ids, {});
  const std::vector<std::string_view> names = frames(s);
  // None of these ids produces the tower level-3 frame.
  EXPECT_EQ(std::ranges::find(names, "ru-tower-level-3"), names.end());
  std::vector<std::string_view> ru;
  for (std::string_view n : names) {
    if (n.starts_with("ru-")) ru.push_back(n);
  }
  // Entry 3 gets a single frame, while entries 22 and 19 each get bottom and two level frames, in
  // the given order between the two contents frames.
  EXPECT_EQ(ru, (std::vector<std::string_view>{"ru-00-contents", "ru-entry-22", "ru-entry-22-bottom",
                                               "ru-entry-22-level-2", "ru-entry-22-level-3", "ru-entry-3",
                                               "ru-entry-19", "ru-entry-19-bottom", "ru-entry-19-level-2",
                                               "ru-entry-19-level-3", "ru-units-contents"}));
}

TEST(LibraryTour, LowGraphicsAndTheCampaignEntry) {
  GateScript plain = library_script("out", shipped_ids(), {});
  GateScript low = library_script("out", shipped_ids(), {.low = true});
  // Low graphics add three steps at the front: settings at 0.3 s through language at 1.0 s.
  ASSERT_EQ(low.steps.size(), plain.steps.size() + 3);
  EXPECT_EQ(low.steps[1], ui_step(0.3F, UiActionId::MenuSettings));
  EXPECT_EQ(low.steps[4], ui_step(1.0F, UiActionId::MenuLanguage));
  // Every later step keeps its action and moves 0.7 s later. The check starts from 1 because step
  // 0 is shared, and it allows 1e-3 because the f32 sums differ slightly.
  for (std::size_t i = 1; i < plain.steps.size(); ++i) {
    EXPECT_EQ(low.steps[i + 3].action, plain.steps[i].action) << i;
    EXPECT_NEAR(low.steps[i + 3].at - plain.steps[i].at, 0.7F, 1e-3) << i;
  }

  // An empty value still counts as set. The low variable, though set, changes nothing: the result
  // equals campaign_only without low.
  ScopedEnv only("PEL_LIBRARY_CAMPAIGN_ONLY", ""), lowered("PEL_LIBRARY_LOW", "1");
  GateScript campaign = library_script("out");
  EXPECT_EQ(campaign, library_script("out", {}, {.campaign_only = true}));
  // 37 steps, from the language menu at 0.5 s to a Quit at 18.5 s.
  ASSERT_EQ(campaign.steps.size(), 37U);
  EXPECT_EQ(campaign.steps.front(), ui_step(0.5F, UiActionId::MenuLanguage));
  EXPECT_TRUE(is_quit(campaign.steps.back()));
  EXPECT_EQ(campaign.steps.back().at, 18.5F);
  // 0.5 + 12 + 5 = 17.5 s.
  EXPECT_EQ(frame_at(campaign, "zh-campaign-bottom"), 0.5F + 6.0F * 2 + 5.0F);
  // Entry 26 is opened 3 s after the start, at 3.5 s.
  EXPECT_NE(std::ranges::find(campaign.steps, ui_step(0.5F + 3.0F, UiActionId::LibraryEntry, 26)),
            campaign.steps.end());
}

TEST(LibraryTour, BranchesRanksOnlyInRussianBeyondTheThird) {
  GateScript s = branches_library_script("out");
  const std::vector<std::string_view> names = frames(s);
  ASSERT_FALSE(names.empty());
  // The first frame is a Russian rank frame, at 2.1 s.
  EXPECT_EQ(names.front(), "ru-entry-5-path-1-rank-1");
  EXPECT_FLOAT_EQ(frame_at(s, "ru-entry-5-path-1-rank-1"), 2.1F);
  std::size_t ru = 0, en = 0;
  for (std::string_view n : names) {
    if (n.find("-rank-") == std::string_view::npos) continue;
    if (n.starts_with("ru-")) ++ru;
    if (n.starts_with("en-")) {
      ++en;
      EXPECT_TRUE(n.ends_with("-rank-3")) << n;
    }
  }
  // Russian shows all three ranks of 7 × 3 branches, 63 frames; English shows only rank 3, 21
  // frames.
  EXPECT_EQ(ru, 7U * 3U * 3U);
  EXPECT_EQ(en, 7U * 3U);
  EXPECT_FALSE(std::isnan(frame_at(s, "zh-entry-24-scroll")));
  EXPECT_FALSE(std::isnan(frame_at(s, "en-entry-22-text")));
  // Branches and levels are pressed where the screen drew them.
  for (const GateStep& step : s.steps) {
    if (const auto* u = std::get_if<action::Ui>(&step.action)) {
      // No Ui step may press a branch or a level by its action id.
      EXPECT_NE(u->action.id, UiActionId::LibraryBranch);
      EXPECT_NE(u->action.id, UiActionId::LibraryLevel);
    }
  }
}

// --- Room and presentation --------------------------------------------------------------

TEST(RoomScripts, TableRoomLowAndTheCatOnTheSofa) {
  GateScript plain = table_room_script("out", false);
  GateScript low = table_room_script("out", true);
  // The low variant has 27 steps, five of them added at the front.
  ASSERT_EQ(low.steps.size(), 27U);
  EXPECT_EQ(low.steps.front(), ui_step(0.1F, UiActionId::MenuSettings));
  EXPECT_EQ(frame_at(low, "00-menu"), 0.2F + 1.4F);
  EXPECT_EQ(low.steps.back().at, 18.0F + 1.4F);
  // Every plain step reappears five places later and exactly 1.4 s later. The comparison is exact,
  // so the shift must be added identically to each time.
  for (std::size_t i = 0; i < plain.steps.size(); ++i) {
    EXPECT_EQ(low.steps[i + 5].action, plain.steps[i].action) << i;
    EXPECT_EQ(low.steps[i + 5].at, plain.steps[i].at + 1.4F) << i;
  }
  {
    // An empty value selects the low variant, as if low were passed.
    ScopedEnv env("PEL_TABLE_LOW", "");
    EXPECT_EQ(table_room_script("out"), low);
  }
  // The cat's place in the room layout, in table units, divided in f32.
  const data::Layout& room = data::room_layout();
  // Each axis is the metre position divided by metres_per_unit, giving about (-22.8125, -6.40625);
  // the tour frames the cat there at zoom 7.5, at 9 s.
  const action::Camera cat{
      {room.cat_position_metres[0] / room.metres_per_unit, room.cat_position_metres[1] / room.metres_per_unit}, 7.5F};
  EXPECT_NEAR(cat.target[0], -22.8125F, 1e-5);
  EXPECT_NEAR(cat.target[1], -6.40625F, 1e-5);
  EXPECT_NE(std::ranges::find(plain.steps, GateStep{9.0F, cat}), plain.steps.end());

  GateScript detail = table_detail_script("out");
  // The detail tour uses the same target at zoom 6, then a 30-frame burst two seconds later.
  EXPECT_NE(std::ranges::find(detail.steps, GateStep{2.0F, action::Camera{cat.target, 6.0F}}), detail.steps.end());
  EXPECT_NE(std::ranges::find(detail.steps, GateStep{4.0F, action::Burst{"cat-sofa-cycle", 2.0F, 0, 30}}),
            detail.steps.end());
  // Russian gets three sling frames; English and Chinese get only the sling library frame.
  EXPECT_EQ(frames(detail),
            (std::vector<std::string_view>{"ru-body-library", "ru-sling-loading", "ru-sling-drawn", "ru-sling-return",
                                           "en-body-library", "en-sling-library", "zh-body-library",
                                           "zh-sling-library"}));
}

}  // namespace
}  // namespace pel::gates
