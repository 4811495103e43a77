#pragma once
// Building blocks of the model generator: transforms, a few shapes beyond
// the mesh builder's, parts with their tracks, and the figure rig.
#include <functional>
#include <string>
#include <vector>

#include "data/mesh.hpp"
#include "data/mesh_builder.hpp"

namespace modelgen {

using pel::data::Mat4;
using pel::data::MeshBuilder;
using pel::data::MeshPart;
using pel::data::Model;
using pel::data::Quat;
using pel::data::Track;
using pel::data::TrackKey;
using pel::data::Vec3f;

constexpr float PI = 3.14159265f;

using pel::data::rgb;
Vec3f mix(Vec3f a, Vec3f b, float t);

Mat4 T(float x, float y, float z);
Mat4 T(Vec3f v);
Mat4 Rx(float a);
Mat4 Ry(float a);
Mat4 Rz(float a);
Mat4 S(float x, float y, float z);
// Maps local x, y, z onto model y, z, x: outlines drawn in (y, z) and
// extruded along x.
Mat4 YZX();
Mat4 operator*(const Mat4& a, const Mat4& b);

// Rigid matrix (no shear, uniform or no scale) to a key.
TrackKey to_key(const Mat4& m);

// Appends `src` transformed by `m` (normals by its rotation).
void append(MeshBuilder& dst, const MeshBuilder& src, const Mat4& m);

// Detail level: far-view models use fewer segments and drop small details.
struct Detail {
  bool lod = false;
  std::uint32_t seg(std::uint32_t full) const { return lod ? std::max<std::uint32_t>(4, full / 2) : full; }
  std::uint32_t rings(std::uint32_t full) const { return lod ? std::max<std::uint32_t>(3, full / 2) : full; }
  // Sides round a torus's tube: a thin ring is a pixel or two across there.
  std::uint32_t tube_sides(std::uint32_t full) const { return lod ? 3 : full; }
};

// Balls, cylinders and cones turn their triangles to face outwards, so a
// part made of closed shapes counts as closed and its back faces are culled.
// While a StoredWinding lives they keep the order of earlier builds: the
// match's rules fingerprint covers the stored bytes of a few models, and
// peers compare it.
class StoredWinding {
 public:
  StoredWinding();
  ~StoredWinding();
  StoredWinding(const StoredWinding&) = delete;
  StoredWinding& operator=(const StoredWinding&) = delete;

 private:
  bool before_;
};

// Shapes, all in the builder's frame.
void box(MeshBuilder& m, Vec3f centre, Vec3f size, Vec3f c, const Mat4& at = pel::data::IDENTITY);
// A closed cylinder along +Z from `base`.
void cyl(MeshBuilder& m, Vec3f base, float r, float h, std::uint32_t n, Vec3f c,
         const Mat4& at = pel::data::IDENTITY);
// A closed cylinder between two points.
void tube(MeshBuilder& m, Vec3f from, Vec3f to, float r, std::uint32_t n, Vec3f c);
// A cone (or frustum with r1 > 0) along +Z.
void cone(MeshBuilder& m, Vec3f base, float r0, float r1, float h, std::uint32_t n, Vec3f c,
          const Mat4& at = pel::data::IDENTITY);
void ball(MeshBuilder& m, Vec3f centre, float r, std::uint32_t rings, std::uint32_t segs, Vec3f c,
          const Mat4& at = pel::data::IDENTITY);
// An ellipsoid: a ball scaled per axis.
void blob(MeshBuilder& m, Vec3f centre, Vec3f radii, std::uint32_t rings, std::uint32_t segs, Vec3f c);
// A flat ring (annulus) in the XY plane at height z, facing +Z, both sides.
void ring(MeshBuilder& m, Vec3f centre, float r0, float r1, std::uint32_t n, Vec3f c,
          const Mat4& at = pel::data::IDENTITY);
// A torus around +Z.
void torus(MeshBuilder& m, Vec3f centre, float R, float r, std::uint32_t n, std::uint32_t k, Vec3f c,
           const Mat4& at = pel::data::IDENTITY);
// A prism from a convex outline in XY (counter-clockwise), from z0 to z1.
void prism(MeshBuilder& m, const std::vector<std::array<float, 2>>& outline, float z0, float z1, Vec3f c,
           const Mat4& at = pel::data::IDENTITY);

// A part under construction: its mesh in its own frame and its rest matrix.
struct PartDef {
  std::string name;
  MeshBuilder mesh;
  Mat4 rest = pel::data::IDENTITY;
};

// A far view's part drawn with another (its carrier) at their rest pose:
// its mesh moves into the carrier's, the part keeps its name and tracks
// with an empty mesh. For parts that move with their carrier, or so little
// that it does not show at that distance.
struct Fold {
  std::string part, carrier;
};
void fold_part(std::vector<PartDef>& parts, const std::string& part, const std::string& carrier);

// A clip: the matrix of every part at phase u in [0, 1).
using Clip = std::function<std::vector<Mat4>(float u)>;

constexpr int KEYS = 32;
constexpr float CLIP_LENGTH = 1.0667f;
constexpr float LONG_CLIP_LENGTH = 6.0f;

Track make_track(const Clip& clip, std::size_t part, float length, int keys = KEYS);
// Every part keeps its rest matrix.
Clip still(const std::vector<PartDef>& parts);

struct Tracks {
  Clip primary, secondary, alternate;
  float primary_length = CLIP_LENGTH, secondary_length = CLIP_LENGTH, alternate_length = CLIP_LENGTH;
  // Parts that get no tracks at all (by name).
  std::vector<std::string> untracked;
};

Model assemble(std::vector<PartDef> parts, const Tracks& tracks = {});

// A finished model under its blob name.
struct Blob {
  std::string file;  // without extension
  Model model;
};

std::vector<Blob> vehicle_blobs();
std::vector<Blob> figure_blobs();
std::vector<Blob> tower_blobs();
std::vector<Blob> prop_blobs();
std::vector<Blob> room_blobs();

void render_sheet(const std::vector<std::pair<std::string, const Model*>>& models, const std::string& path,
                  int cell = 200);

}  // namespace modelgen
