// The drawn child's clips beyond the contact ones: breathing at rest, the
// fidgets of a quiet table, the reactions to the match, and a walk and a run
// on the spot. Seated clips start and end at rest (crying ends covering the
// face: it repeats while the lost match stands).
#include <cmath>
#include <numbers>

#include "clips.hpp"

namespace posegen {

namespace {

Key seated(Vec3 lift = {}) { return pin_pivot(rest_key(), REST_PIVOT + lift); }

// The key re-pinned after its pelvis changed, lifted by `lift`.
Key pinned(Key k, Vec3 lift = {}) { return pin_pivot(k, REST_PIVOT + lift); }

std::vector<Key> scratch_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {0.03, 0.05, 0};
  k.ch[NECK] = {0.1, 0.15, -0.1};
  k.ch[HAND_R] = {0.09, 0.03, 0.3};
  k.ch[ELBOW_R] = {-1, 0, 0.6};
  keys.push_back(at(0.5, k));
  // Scratching the back of the head: small strokes up and down.
  for (int i = 0; i < 5; ++i) {
    k.ch[HAND_R] = i % 2 == 0 ? Vec3{0.075, 0.02, 0.315} : Vec3{0.1, 0.05, 0.285};
    k.ch[NECK] = {0.1 + 0.03 * (i % 2), 0.15, -0.1};
    keys.push_back(at(0.8 + 0.3 * i, k));
  }
  keys.push_back(at(3.0, rest));
  return keys;
}

// Drumming on the table, hand after hand.
std::vector<Key> tap_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[NECK] = {0.12, 0, 0.05};
  for (int i = 0; i < 6; ++i) {
    Channel hand = i % 2 == 0 ? HAND_L : HAND_R;
    Key up = k;
    up.ch[hand] = rest.ch[hand] + Vec3{0, 0.01, 0.035};
    keys.push_back(at(0.3 + 0.3 * i, up));
    keys.push_back(at(0.42 + 0.3 * i, k));
  }
  keys.push_back(at(2.4, rest));
  return keys;
}

// Shifting on the seat: the weight to one side, then the other.
std::vector<Key> shift_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[PELVIS] = {0.01, 0.08, 0.1};
  k.ch[TORSO] = {0.05, -0.1, -0.1};
  k.ch[HAND_L] = {-0.04, -0.18, -0.02};
  k.ch[HAND_R] = {0.0, -0.22, -0.02};
  keys.push_back(at(0.6, pinned(k, {0.02, 0, 0.004})));
  k.ch[PELVIS] = {0.01, -0.06, -0.08};
  k.ch[TORSO] = {0.04, 0.08, 0.08};
  k.ch[HAND_L] = {0.0, -0.22, -0.02};
  k.ch[HAND_R] = {0.04, -0.18, -0.02};
  keys.push_back(at(1.6, pinned(k, {-0.015, 0, 0.004})));
  k = rest;
  k.ch[TORSO] = {0.05, 0.02, 0.02};
  keys.push_back(at(2.5, k));
  keys.push_back(at(3.2, rest));
  return keys;
}

// Standing, stepping on the spot; `stride` and `lift` in figure units.
std::vector<Key> gait_keys(double length, double stride, double lift, double lean, double bob, bool bent_arms) {
  std::vector<Key> keys;
  for (int i = 0; i <= 4; ++i) {
    const double phase = i / 4.0;  // 0: left foot ahead
    const double s = std::cos(2 * std::numbers::pi * phase);
    const double up = std::fabs(std::sin(2 * std::numbers::pi * phase));
    Key k;
    k.ch[PELVIS] = {lean * 0.3, 0, 0.08 * s};
    k.ch[TORSO] = {lean, 0, -0.12 * s};
    k.ch[NECK] = {-lean * 0.6, 0, 0.04 * s};
    // The foot in the air is the one moving forward.
    const bool left_swings = std::sin(2 * std::numbers::pi * phase) < 0;
    k.ch[ANKLE_L] = {0.06, -stride * s, 0.05 + (left_swings ? lift * up : 0)};
    k.ch[ANKLE_R] = {-0.06, stride * s, 0.05 + (left_swings ? 0 : lift * up)};
    if (bent_arms) {
      k.ch[HAND_L] = {-0.03, 0.1 * s - 0.06, -0.17};
      k.ch[HAND_R] = {0.03, -0.1 * s - 0.06, -0.17};
      k.ch[ELBOW_L] = {0.3, 1, -0.3};
      k.ch[ELBOW_R] = {-0.3, 1, -0.3};
    } else {
      k.ch[HAND_L] = {-0.02, 0.09 * s, -0.31};
      k.ch[HAND_R] = {0.02, -0.09 * s, -0.31};
      k.ch[ELBOW_L] = {0.3, 1, -0.2};
      k.ch[ELBOW_R] = {-0.3, 1, -0.2};
    }
    // Standing hips at their rest height, lowest when both feet are down.
    k = pin_pivot(k, Vec3{0, 0, 0.485 + SPINE05_ABOVE_ROOT - 0.012 + bob * up});
    keys.push_back(at(length * phase, k));
  }
  return keys;
}

// Leaning in to follow the battle, forearms on the table.
std::vector<Key> watch_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {0.22, 0, 0};
  k.ch[NECK] = {0, 0, 0};
  k.ch[HAND_L] = {-0.05, -0.16, -0.015};
  k.ch[HAND_R] = {0.05, -0.16, -0.015};
  k.ch[ELBOW_L] = {1, 0.2, -0.8};
  k.ch[ELBOW_R] = {-1, 0.2, -0.8};
  keys.push_back(at(0.6, k));
  k.ch[TORSO] = {0.2, 0.03, 0.05};
  k.ch[NECK] = {0.02, -0.03, 0.1};
  keys.push_back(at(2.0, k));
  k.ch[TORSO] = {0.22, -0.02, -0.04};
  k.ch[NECK] = {0, 0.02, -0.08};
  keys.push_back(at(3.4, k));
  keys.push_back(at(4.2, rest));
  return keys;
}

// Enemies near the gate: hands to the mouth, shoulders up, rocking.
std::vector<Key> worry_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {-0.05, 0, 0};
  k.ch[NECK] = {0.12, 0, 0};
  k.ch[HAND_L] = {-0.08, -0.11, 0.18};
  k.ch[HAND_R] = {0.08, -0.11, 0.18};
  k.ch[ELBOW_L] = {1, 0, -1};
  k.ch[ELBOW_R] = {-1, 0, -1};
  keys.push_back(at(0.5, k));
  k.ch[NECK] = {0.15, 0.05, 0.05};
  k.ch[TORSO] = {-0.02, 0, 0.04};
  keys.push_back(at(1.2, k));
  k.ch[NECK] = {0.12, -0.05, -0.05};
  k.ch[TORSO] = {-0.05, 0, -0.04};
  keys.push_back(at(2.0, k));
  keys.push_back(at(2.5, k));
  keys.push_back(at(3.2, rest));
  return keys;
}

// The danger passed: a breath in with the head back, a long breath out.
std::vector<Key> relief_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {-0.12, 0, 0};
  k.ch[NECK] = {-0.25, 0, 0};
  k.ch[HAND_L] = {-0.09, -0.08, 0.06};
  k.ch[HAND_R] = {0.09, -0.08, 0.06};
  k.ch[ELBOW_L] = {1, 0, -1};
  k.ch[ELBOW_R] = {-1, 0, -1};
  keys.push_back(at(0.5, k));
  k = rest;
  k.ch[TORSO] = {0.15, 0, 0};
  k.ch[NECK] = {0.3, 0, 0};
  k.ch[HAND_L] = {-0.03, -0.19, -0.02};
  k.ch[HAND_R] = {0.03, -0.19, -0.02};
  keys.push_back(at(1.3, k));
  k.ch[TORSO] = {0.08, 0, 0};
  k.ch[NECK] = {0.15, 0, 0};
  keys.push_back(at(2.0, k));
  keys.push_back(at(2.8, rest));
  return keys;
}

// Both arms up, bouncing on the seat.
std::vector<Key> cheer_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[HAND_L] = {0.02, -0.06, 0.33};
  k.ch[HAND_R] = {-0.02, -0.06, 0.33};
  k.ch[ELBOW_L] = {1, 0, 0.2};
  k.ch[ELBOW_R] = {-1, 0, 0.2};
  k.ch[TORSO] = {-0.08, 0, 0};
  k.ch[NECK] = {-0.15, 0, 0};
  keys.push_back(at(0.35, pinned(k, {0, 0, 0.02})));
  k.ch[HAND_L] = {0.05, -0.04, 0.3};
  k.ch[HAND_R] = {-0.05, -0.04, 0.3};
  k.ch[TORSO] = {-0.04, 0, 0.08};
  keys.push_back(at(0.7, pinned(k)));
  k.ch[HAND_L] = {0.02, -0.06, 0.33};
  k.ch[HAND_R] = {-0.02, -0.06, 0.33};
  k.ch[TORSO] = {-0.08, 0, -0.08};
  keys.push_back(at(1.05, pinned(k, {0, 0, 0.025})));
  k.ch[TORSO] = {-0.04, 0, 0};
  keys.push_back(at(1.4, pinned(k)));
  k.ch[TORSO] = {-0.08, 0, 0.06};
  keys.push_back(at(1.75, pinned(k, {0, 0, 0.02})));
  k = rest;
  k.ch[HAND_L] = {-0.02, -0.15, 0.05};
  k.ch[HAND_R] = {0.02, -0.15, 0.05};
  keys.push_back(at(2.1, k));
  keys.push_back(at(2.6, rest));
  return keys;
}

// Lives lost: slumping over the table, the head hanging.
std::vector<Key> sad_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {0.3, 0, 0};
  k.ch[NECK] = {0.45, 0, 0};
  k.ch[HAND_L] = {-0.02, -0.13, -0.03};
  k.ch[HAND_R] = {0.02, -0.13, -0.03};
  k.ch[ELBOW_L] = {1, 0.6, -0.4};
  k.ch[ELBOW_R] = {-1, 0.6, -0.4};
  keys.push_back(at(0.8, k));
  k.ch[TORSO] = {0.33, 0, 0};
  k.ch[NECK] = {0.5, 0.05, 0};
  keys.push_back(at(1.6, k));
  k.ch[TORSO] = {0.3, 0, 0};
  k.ch[NECK] = {0.45, -0.05, 0};
  keys.push_back(at(2.4, k));
  keys.push_back(at(3.2, rest));
  return keys;
}

// An assault launched: a fist pumped forward twice.
std::vector<Key> rally_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[HAND_R] = {0.03, -0.05, 0.12};
  k.ch[ELBOW_R] = {-1, 0.5, -0.3};
  k.ch[TORSO] = {0, 0, 0.1};
  keys.push_back(at(0.3, k));
  k.ch[HAND_R] = {0.03, -0.22, 0.26};
  k.ch[ELBOW_R] = {-1, 0, -0.2};
  k.ch[TORSO] = {0.1, 0, -0.12};
  k.ch[NECK] = {-0.1, 0, 0};
  keys.push_back(at(0.7, k));
  k.ch[HAND_R] = {0.04, -0.15, 0.14};
  keys.push_back(at(1.0, k));
  k.ch[HAND_R] = {0.03, -0.23, 0.25};
  keys.push_back(at(1.3, k));
  k = rest;
  k.ch[HAND_R] = {0.03, -0.17, 0.08};
  keys.push_back(at(1.8, k));
  keys.push_back(at(2.3, rest));
  return keys;
}

// The match lost: hands over the eyes, sobbing; it ends as it goes on.
std::vector<Key> cry_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[HAND_L] = {-0.07, -0.11, 0.23};
  k.ch[HAND_R] = {0.07, -0.11, 0.23};
  k.ch[ELBOW_L] = {1, 0, -1};
  k.ch[ELBOW_R] = {-1, 0, -1};
  k.ch[TORSO] = {0.12, 0, 0};
  k.ch[NECK] = {0.2, 0, 0};
  keys.push_back(at(0.4, k));
  for (int i = 0; i < 9; ++i) {
    const bool sob = i % 2 == 0;
    k.ch[TORSO] = {sob ? 0.16 : 0.1, 0, 0};
    k.ch[NECK] = {sob ? 0.24 : 0.18, 0, sob ? 0.04 : -0.04};
    keys.push_back(at(0.7 + 0.3 * i, pinned(k, {0, 0, sob ? 0.006 : 0})));
  }
  k.ch[TORSO] = {0.12, 0, 0};
  k.ch[NECK] = {0.2, 0, 0};
  keys.push_back(at(3.6, pinned(k)));
  return keys;
}

// A slingshot hit on the own gate: fists banged on the table, a head shake.
std::vector<Key> angry_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {0.12, 0, 0};
  k.ch[NECK] = {-0.05, 0, 0};
  k.ch[ELBOW_L] = {1, 0.3, -0.2};
  k.ch[ELBOW_R] = {-1, 0.3, -0.2};
  for (int i = 0; i < 2; ++i) {
    k.ch[HAND_L] = {-0.03, -0.17, 0.1};
    k.ch[HAND_R] = {0.03, -0.17, 0.1};
    keys.push_back(at(0.25 + 0.45 * i, k));
    k.ch[HAND_L] = {-0.03, -0.18, -0.02};
    k.ch[HAND_R] = {0.03, -0.18, -0.02};
    keys.push_back(at(0.45 + 0.45 * i, k));
  }
  for (int i = 0; i < 3; ++i) {
    k.ch[NECK] = {0.02, 0, i % 2 == 0 ? 0.16 : -0.16};
    keys.push_back(at(1.3 + 0.3 * i, k));
  }
  keys.push_back(at(2.6, rest));
  return keys;
}

}  // namespace

std::vector<Key> idle_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};
  Key k = rest;
  k.ch[TORSO] = {0.02, 0, 0};
  k.ch[NECK] = {0.05, 0, 0.02};
  keys.push_back(at(1.5, seated({0, 0, 0.003})));
  keys.back().ch[TORSO] = k.ch[TORSO];
  keys.back().ch[NECK] = k.ch[NECK];
  k = rest;
  k.ch[NECK] = {0.06, 0, 0.08};
  keys.push_back(at(3.0, k));
  k.ch[TORSO] = {0.02, 0, 0};
  k.ch[NECK] = {0.05, 0, 0.03};
  keys.push_back(at(4.5, pinned(k, {0, 0, 0.003})));
  keys.push_back(at(6.0, rest));
  return keys;
}

std::vector<Clip> child_clips() {
  std::vector<Clip> contact = contact_clips();
  auto contact_clip = [&](std::string_view name) {
    for (const Clip& c : contact)
      if (c.name == name) return c;
    return Clip{};
  };
  Clip ouch = contact_clip("ouch");
  Clip sling = contact_clip("sling");
  return {
      {"idle", 97, idle_keys(), 6.0f, true},
      {"scratch", 49, scratch_keys(), 3.0f, false},
      {"tap", 39, tap_keys(), 2.4f, false},
      {"shift", 52, shift_keys(), 3.2f, false},
      {"walk", 41, gait_keys(0.6667, 0.09, 0.06, 0.04, 0.012, false), 0.6667f, true},
      {"run", 23, gait_keys(0.3704, 0.14, 0.14, 0.18, 0.03, true), 0.3704f, true},
      {"watch", 68, watch_keys(), 4.2f, false},
      {"worry", 52, worry_keys(), 3.2f, false},
      {"relief", 46, relief_keys(), 2.8f, false},
      ouch,
      {"cheer", 43, cheer_keys(), 2.6f, false},
      {"sad", 52, sad_keys(), 3.2f, false},
      {"rally", 38, rally_keys(), 2.3f, false},
      sling,
      {"cry", 217, cry_keys(), 3.6f, false},
      {"angry", 157, angry_keys(), 2.6f, false},
  };
}

}  // namespace posegen
