#pragma once
// Skinned surfaces in the bind pose: ellipsoids, tubes along a row of rings
// and flat cards, each mapped onto its own rectangle of the atlas and bound
// to the bones it may follow. Weights come from how near a vertex lies to
// each allowed bone's segment (head to tail), at most four of them.
#include <array>
#include <cstdint>
#include <vector>

#include "figure_rig.hpp"

namespace figuregen {

// A rectangle of the atlas in texture coordinates (v from the top row).
struct Region {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// How a surface is drawn: where it reads the atlas, its tint, its layer
// code (0 plain, 1 shirt, 2 and 3 switched layers) and roughness.
struct Surface {
  Region region;
  std::array<float, 3> tint{1, 1, 1};
  float layer = 0;
  float rough = 0.7f;
};

// One ring of a tube: its centre, its two half-axes (side and front
// directions scaled by the radii) and where it sits along the tube (0..1).
struct Ring {
  Vec3 centre;
  Vec3 side;   // radius along u = 0.25
  Vec3 front;  // radius along u = 0.5
  double v = 0;
};

class SkinBuilder {
 public:
  explicit SkinBuilder(const Rig& rig) : rig_(rig) {}

  // The bones the next surfaces may follow (by name).
  void follow(std::vector<std::string> bones);

  // An ellipsoid with `frame` columns as its axes; latitude from `from` to
  // `to` (0 the -z pole, 1 the +z pole); longitude 0.5 faces the frame's -y.
  void ellipsoid(Vec3 centre, const Mat3& frame, Vec3 radii, int rings, int segments, const Surface& s,
                 double from = 0, double to = 1);
  // A tube through `rings` with `segments` around; closed ends become poles.
  void tube(const std::vector<Ring>& rings, int segments, const Surface& s, bool close_start, bool close_end);
  // A flat quad a-b-c-d (a at u0 v1, b at u1 v1, c at u1 v0, d at u0 v0).
  void card(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Surface& s);

  std::uint32_t vertex(Vec3 pos, Vec3 normal, double u, double v, const Surface& s);
  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);

  std::vector<pel::render::SkinVertex> vertices;
  std::vector<std::uint32_t> indices;

 private:
  const Rig& rig_;
  std::vector<int> follow_;
};

// Rings along a straight segment: centres from a to b, radii from r0 to r1
// (eased by `bulge`: the middle is wider by that fraction).
std::vector<Ring> rings_along(Vec3 a, Vec3 b, double r0, double r1, int count, double bulge = 0,
                              double flatten = 1.0);

}  // namespace figuregen
