/*
 * Pins down the state digest word by word. StateHasher is an FNV-1a hash fed whole 64-bit words.
 * Each writer (floats, texts, lists, optionals, enums, orders) is checked against the exact word
 * stream it must produce, built by hand with fold. Later tests hash an AiCommander and a whole Sim
 * and change one field at a time, showing that each listed field moves the result. Events and
 * order receipts are shown to stay out. Because the expectations are literal word streams, any
 * change to a writer's words or their order breaks these tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "sim/order.hpp"
#include "sim/sim.hpp"
#include "sim/state_digest.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::INF;

// The hash of a word stream written out by hand.
std::uint64_t fold(std::initializer_list<std::uint64_t> words) {
  // Starts from the default state, which the first test shows is the FNV offset basis, so a fold
  // matches any writer run on a fresh StateHasher.
  StateHasher h;
  for (std::uint64_t w : words) h.word(w);
  return h.state;
}

// Every Sim-level test goes through this one helper, so all of them compare digests made the same
// way.
std::uint64_t digest_of(const Sim& sim) { return checked_digest(sim); }

TEST(StateHasher, FnvOverLittleEndianWords) {
  // FNV-1a of the eight bytes 01 00 .. 00, worked out by hand from the
  // offset basis and the prime.
  std::uint64_t expect = DIGEST_START;
  // The word 1 has only its lowest byte nonzero, so the first byte XORs in 1 and the other seven
  // XOR in 0 and only multiply by the prime.
  expect = (expect ^ 1) * FNV_PRIME;
  for (int i = 0; i < 7; ++i) expect *= FNV_PRIME;
  EXPECT_EQ(fold({1}), expect);
  // The starting state is the standard 64-bit FNV offset basis.
  EXPECT_EQ(StateHasher{}.state, 0xcbf29ce484222325ULL);

  // Byte by byte over every word, whatever its size.
  std::uint64_t reference = DIGEST_START;
  StateHasher h;
  Rng r{99};
  for (int i = 0; i < 200; ++i) {
    // Shifting by i % 64 yields words with fewer and fewer high bytes set, and every seventh word
    // is zero, so zero bytes must be hashed rather than skipped.
    std::uint64_t w = r.next() >> (i % 64);
    if (i % 7 == 0) w = 0;
    h.word(w);
    // The reference folds all eight bytes of each word lowest first, which is the little-endian
    // order the hasher must match.
    for (int b = 0; b < 8; ++b) reference = (reference ^ ((w >> (8 * b)) & 0xFF)) * FNV_PRIME;
  }
  EXPECT_EQ(h.state, reference);
}

TEST(StateHasher, QuantisationTable) {
  struct Case {
    double v;
    std::uint64_t word;
  };
  // Values are scaled by a million and rounded to a signed integer kept as its two's-complement
  // word, e.g. 1.5 gives 1500000, 0.0000025 gives 2.5 and so 3, and -0.0000005 rounds to -1, all
  // ones. 1e13 would scale past the int64 range and saturates, while infinities pass through as
  // their raw double bits.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.0000005, 1},
      {-0.0000005, 0xFFFFFFFFFFFFFFFFULL},
      {0.0000025, 3},  // halves go away from zero, not to even
      {1e13, 0x7FFFFFFFFFFFFFFFULL},
      {-1e13, 0x8000000000000000ULL},
      {1.5, 1500000},
      {INF, 0x7FF0000000000000ULL},
      {-INF, 0xFFF0000000000000ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(quantise_f64(c.v), c.word);
    StateHasher h;
    h.write_f64(c.v);
    // write_f64 writes a leading word 0x0C and then the quantised word, so each row also checks
    // the hashed form.
    EXPECT_EQ(h.state, fold({0x0C, c.word}));
  }
  // NaN is not quantised either: its own bit pattern is the word.
  EXPECT_EQ(quantise_f64(std::nan("")), std::bit_cast<std::uint64_t>(std::nan("")));

  // f32: widened first, so 0.1f is not 0.1; non-finite values keep their
  // 32-bit pattern rather than the widened double's.
  EXPECT_EQ(quantise_f32(0.1f), 100000u);
  // 0.1f widens to just above 0.1, which still rounds to 100000; for values near a rounding edge
  // the expectation is computed from the widened double, not from the decimal literal.
  EXPECT_EQ(quantise_f32(1.2599999f), quantise_f64(static_cast<double>(1.2599999f)));
  EXPECT_EQ(quantise_f32(std::numeric_limits<float>::infinity()), 0x7F800000u);
  EXPECT_EQ(quantise_f32(-std::numeric_limits<float>::infinity()), 0xFF800000u);
  // -1e13f saturates exactly as the double case does.
  EXPECT_EQ(quantise_f32(-1e13f), 0x8000000000000000ULL);
  StateHasher h;
  h.write_f32(std::numeric_limits<float>::infinity());
  // write_f32 leads with 0x0B where write_f64 leads with 0x0C, so equal values of the two widths
  // hash differently.
  EXPECT_EQ(h.state, fold({0x0B, 0x7F800000}));
}

TEST(StateHasher, BuiltInNamesFoldAsTheirWords) {
  // The one-step fold of a name must leave the state exactly where writing
  // its words does, from any state: every lowest byte, and high bits set.
  auto same = [](auto write_built_in, std::string_view name) {
    // The four starts cover zero, the offset basis, all ones, and top and bottom bits set;
    // replacing the low byte with each of 0..255 gives every value the first XOR can meet.
    for (std::uint64_t start : {std::uint64_t{0}, DIGEST_START, ~std::uint64_t{0}, std::uint64_t{0x8000000000000001ULL}})
      for (std::uint64_t low = 0; low < 256; ++low) {
        StateHasher a, b;
        const std::uint64_t from = (start & ~std::uint64_t{0xFF}) | low;
        a.state = b.state = from;
        // a takes the compile-time name path and b the run-time text path; the two must agree
        // exactly.
        write_built_in(a);
        b.write_text(name);
        ASSERT_EQ(a.state, b.state) << '"' << name << "\" from " << from;
      }
  };
  same([](StateHasher& h) { h.write_text<"">(); }, "");
  same([](StateHasher& h) { h.write_text<"s">(); }, "s");
  same([](StateHasher& h) { h.write_text<"DVec2">(); }, "DVec2");
  same([](StateHasher& h) { h.write_text<"abcdefgh">(); }, "abcdefgh");
  same([](StateHasher& h) { h.write_text<"walk_blend">(); }, "walk_blend");
  same([](StateHasher& h) { h.write_text<"freeze_immune_and_more">(); }, "freeze_immune_and_more");
  // Bytes with the high bit set are included, so both paths must treat them alike.
  same([](StateHasher& h) { h.write_text<"\xff\x80">(); }, "\xff\x80");
}

TEST(StateHasher, WordsOfTextsListsAndOptionals) {
  auto words = [](const std::function<void(StateHasher&)>& write) {
    StateHasher h;
    write(h);
    return h.state;
  };
  // A text is 0x14, its byte length, then its bytes packed eight to a word with the first byte
  // lowest; an empty text has no byte words at all.
  EXPECT_EQ(words([](StateHasher& h) { h.write_text(""); }), fold({0x14, 0}));
  EXPECT_EQ(words([](StateHasher& h) { h.write_text("Sim"); }), fold({0x14, 3, 0x6D6953}));
  EXPECT_EQ(words([](StateHasher& h) { h.write_text("abcdefgh"); }), fold({0x14, 8, 0x6867666564636261ULL}));
  // Nine bytes need a second word that holds only the ninth byte, zero above it.
  EXPECT_EQ(words([](StateHasher& h) { h.write_text("abcdefghi"); }),
            fold({0x14, 9, 0x6867666564636261ULL, 0x69}));
  EXPECT_EQ(words([](StateHasher& h) {
              h.begin_list(0);
              h.end_list();
            }),
            fold({0x1B, 0, 0x21}));
  EXPECT_EQ(words([](StateHasher& h) { h.write_none(); }), fold({0x16}));
  EXPECT_EQ(words([](StateHasher& h) {
              h.write_some();
              h.write_u32(0);
            }),
            fold({0x17, 0x08, 0}));
  // An Rng digests as its type name as text, then 0x09 and 42, the seed it was created with.
  EXPECT_EQ(words([](StateHasher& h) { digest(Rng{42}, h); }), fold({0x14, 3, 0x676E52, 0x09, 42}));
  // An enum writes its type name as text, then 0x19 and its numeric id; Helicopter's id is 7.
  EXPECT_EQ(words([](StateHasher& h) { digest(data::UnitKind::Helicopter, h); }),
            fold({0x14, 8, 0x646E694B74696E55ULL, 0x19, 7}));
}

// "Order" and "UnitKind" as name words.
constexpr std::uint64_t ORDER_WORD = 0x726564724FULL;
constexpr std::uint64_t UNIT_KIND_WORD = 0x646E694B74696E55ULL;

TEST(StateDigest, OrderVariants) {
  auto of = [](const Order& o) {
    StateHasher h;
    digest(o, h);
    return h.state;
  };
  // A variant with one payload writes 0x1A and its index, then the payload's own words, here a
  // whole UnitKind enum.
  EXPECT_EQ(of({Order::Send{data::UnitKind::Tank}}),
            fold({0x14, 5, ORDER_WORD, 0x1A, 0, 0x14, 8, UNIT_KIND_WORD, 0x19, 1}));
  EXPECT_EQ(of({Order::Sell{4}}), fold({0x14, 5, ORDER_WORD, 0x1A, 5, 0x06, 4}));
  // A variant with no fields writes 0x19 and only its index.
  EXPECT_EQ(of({Order::Assault{}}), fold({0x14, 5, ORDER_WORD, 0x19, 8}));
  // "slot", "path"
  EXPECT_EQ(of({Order::Specialize{3, 2}}), fold({0x14, 5, ORDER_WORD, 0x20, 4, 2, 0x14, 4, 0x746F6C73, 0x06, 3,
                                                 0x14, 4, 0x68746170, 0x06, 2, 0x22}));
  // Sling's point is written as 0x1C, its count 2, two f64 entries and a closing 0x21, while
  // Specialize above uses 0x20 with index and field count, named fields, and 0x22.
  EXPECT_EQ(of({Order::Sling{{1.0, -2.0}}}),
            fold({0x14, 5, ORDER_WORD, 0x1A, 7, 0x1C, 2, 0x0C, 1000000, 0x0C, static_cast<std::uint64_t>(-2000000), 0x21}));
}

// Pushes straight into pending, so only the digest is exercised here and not the order rules.
AiCommander commander_with(std::vector<Order> queue) {
  AiCommander ai = AiCommander::create(5);
  for (const Order& o : queue) ai.pending.push_back(o.into_command(1));
  return ai;
}

std::uint64_t commander_digest(const AiCommander& ai) {
  StateHasher h;
  // write_digest must report ok; the hash left in h is returned either way.
  EXPECT_TRUE(ai.write_digest(h).ok());
  return h.state;
}

TEST(CommanderDigest, PendingIsAListOfOrdersWithoutTheSide) {
  AiCommander ai = commander_with({Order{Order::Send{data::UnitKind::Tank}}});
  StateHasher h;
  ASSERT_TRUE(ai.digest_pending(h).ok());
  // "pending", then a list of one Order.
  EXPECT_EQ(h.state, fold({0x14, 7, 0x676E69646E6570ULL, 0x1B, 1, 0x14, 5, ORDER_WORD, 0x1A, 0, 0x14, 8,
                           UNIT_KIND_WORD, 0x19, 1, 0x21}));

  StateHasher empty;
  ASSERT_TRUE(AiCommander::create(5).digest_pending(empty).ok());
  // An empty queue still writes its name and an empty list.
  EXPECT_EQ(empty.state, fold({0x14, 7, 0x676E69646E6570ULL, 0x1B, 0, 0x21}));

  // The side that travels with the command does not enter.
  AiCommander other_side = AiCommander::create(5);
  other_side.pending.push_back(Order{Order::Send{data::UnitKind::Tank}}.into_command(0));
  // ai queued its order for side 1 and other_side for side 0, so equal digests show the side is
  // dropped.
  EXPECT_EQ(commander_digest(ai), commander_digest(other_side));
}

TEST(CommanderDigest, DiffersWithAnyQueuedOrderOrArrayEntry) {
  const std::uint64_t base = commander_digest(commander_with({Order{Order::Build{3, data::TowerKind::Glue}}}));
  EXPECT_EQ(base, commander_digest(commander_with({Order{Order::Build{3, data::TowerKind::Glue}}})));
  EXPECT_NE(base, commander_digest(commander_with({Order{Order::Build{4, data::TowerKind::Glue}}})));
  EXPECT_NE(base, commander_digest(commander_with({})));
  // Two Sends stay two orders.
  const Order send{Order::Send{data::UnitKind::Squad}};
  const Order plan{Order::Plan{{{data::UnitKind::Squad, 0}, {data::UnitKind::Squad, 0}}, {}}};
  // A Plan with two Squad entries must not collide with two Send orders, because each queued order
  // is written as its own list item.
  EXPECT_NE(commander_digest(commander_with({send, send})), commander_digest(commander_with({plan})));

  // Each change moves one field of a fresh commander by a small step; 1e-6 on a slot time is
  // exactly one quantisation step.
  const std::vector<std::function<void(AiCommander&)>> changes = {
      [](AiCommander& a) { a.known_levels[31] = 1; },
      [](AiCommander& a) { a.slot_ready[0] = 1e-6; },
      [](AiCommander& a) { a.upgrade_ready[17] = 2; },
      [](AiCommander& a) { a.decide_t += 1e-3f; },
      [](AiCommander& a) { a.saving = true; },
      [](AiCommander& a) { a.rng.next(); },
  };
  const std::uint64_t fresh = commander_digest(AiCommander::create(5));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    AiCommander a = AiCommander::create(5);
    changes[i](a);
    // The index in the message tells which field stopped counting.
    EXPECT_NE(commander_digest(a), fresh) << "change " << i;
  }
}

TEST(StateDigest, SameSeedSameDigest) {
  EXPECT_EQ(digest_of(Sim::create(9)), digest_of(Sim::create(9)));
  // A different seed must already show in the digest of a freshly created Sim.
  EXPECT_NE(digest_of(Sim::create(9)), digest_of(Sim::create(10)));
}

TEST(StateDigest, EveryDigestedFieldCounts) {
  Unit unit;
  unit.id = 1;
  unit.kind = data::UnitKind::Squad;
  unit.hp = 45;
  // Each lambda changes one digested part of a fresh Sim, many by a single quantisation step such
  // as 1e-6 coins, and the digest must move every time.
  const std::vector<std::function<void(Sim&)>> changes = {
      [](Sim& s) { s.coins[0] += 1e-6; },
      [](Sim& s) { s.tick += 1; },
      [](Sim& s) { s.arena = 1; },
      [](Sim& s) { s.campaign.attack = AttackPlan{}; },
      [](Sim& s) { s.territory.sectors[20].contested = true; },
      [](Sim& s) { s.cat.return_best = 0; },
      [](Sim& s) { s.cat.obstacles.push_back({{1, 2}, 3}); },
      [](Sim& s) { s.path.total += 1e-6; },
      [](Sim& s) { s.slots[1].pop_back(); },
      [&](Sim& s) { s.units.push_back(unit); },
      [&](Sim& s) { s.deployments.push_back(unit); },
      [](Sim& s) { s.wave_queues[1].push_back(QueuedWave{1, data::UnitKind::Tank, 10, 110}); },
      [](Sim& s) { s.towers[1][15] = Tower{}; },
      [](Sim& s) { s.projectiles.push_back(Projectile{}); },
      [](Sim& s) { s.sling_casts.push_back(SlingCast{}); },
      [](Sim& s) { s.fields.push_back(PaintField{}); },
      [](Sim& s) { s.assaults[1].used = 1; },
      [](Sim& s) { s.ai.waves = 1; },
      [](Sim& s) { s.difficulty = Difficulty::Easy; },
      [](Sim& s) { s.ai_enabled = false; },
      [](Sim& s) { s.result = MatchResult{2, ""}; },
      [](Sim& s) { s.leaked[1] = 1; },
  };
  const std::uint64_t base = digest_of(Sim::create(3));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Sim::create is deterministic for a given seed, as SameSeedSameDigest shows, so each fresh
    // copy starts from base's digest.
    Sim s = Sim::create(3);
    changes[i](s);
    EXPECT_NE(digest_of(s), base) << "change " << i;
  }
}

TEST(StateDigest, NestedRecordFieldsCount) {
  Sim base = Sim::create(3);
  Unit u;
  u.guard = GuardDuty{};
  // A guarded unit, a tower and a projectile are put in first so that fields inside these nested
  // records exist to be changed.
  base.units.push_back(u);
  base.towers[0][2] = Tower{};
  base.projectiles.push_back(Projectile{});
  const std::uint64_t before = digest_of(base);
  const std::vector<std::function<void(Sim&)>> changes = {
      [](Sim& s) { s.units[0].lateral = 0.1; },
      [](Sim& s) { s.units[0].walk_blend = 0.5f; },
      [](Sim& s) { s.units[0].effects.hit_age = 99; },
      [](Sim& s) { s.units[0].guard->branch.burst = 1; },
      [](Sim& s) { s.towers[0][2]->flash = 1e-6f; },
      [](Sim& s) { s.towers[0][2]->target = 0; },
      [](Sim& s) { s.projectiles[0].branch.visited[3] = 9; },
      [](Sim& s) { s.projectiles[0].pos[2] = 0.5; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Copies base so each change starts from the same nested contents.
    Sim s = base;
    changes[i](s);
    EXPECT_NE(digest_of(s), before) << "change " << i;
  }
}

TEST(StateDigest, EventsAndReceiptsAreNotDigested) {
  Sim sim = Sim::create(4);
  const std::uint64_t before = digest_of(sim);
  sim.push_event(SimEvent::make(EventKind::TowerBuilt, 0));
  sim.order_book.commands_applied = 7;
  sim.order_book.command_receipts.push_back(OrderLogEntry{7, 1, data::OrderSource::Pc, 0, Order{Order::Assault{}}, true});
  // Events, the applied-command count and receipts are all left out of the digest.
  EXPECT_EQ(digest_of(sim), before);
}

}  // namespace
}  // namespace pel::sim
