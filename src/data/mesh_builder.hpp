#pragma once
// Models made in code: primitives appended to one vertex and one index list.
// Vertex and triangle orders are fixed; several callers rely on them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/mesh.hpp"

#include "data/maths.hpp"

namespace pel::data {

// Ring angles are (i / n) * TAU in f32.

struct MeshBuilder {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;

  void add_quad(Vec3f a, Vec3f b, Vec3f c, Vec3f d, Vec3f colour);
  void add_box(Vec3f centre, Vec3f size, Vec3f colour);
  void add_disc(std::array<float, 2> centre, float radius, float z, std::uint32_t n, Vec3f colour);
  void add_ribbon(std::span<const std::array<double, 2>> points, double width, float z, Vec3f colour);
  void add_sphere(Vec3f centre, float radius, std::uint32_t rings, std::uint32_t segments, Vec3f colour);
  // Side and top cap; the bottom stays open.
  void add_cylinder(Vec3f base, float radius, float height, std::uint32_t n, Vec3f colour);
};

// A cylinder turned to lie along -Y, from the origin to y = -length.
MeshBuilder barrel_mesh(float radius, float length, std::uint32_t n, Vec3f colour);

struct ProceduralPart {
  std::string name;
  Mat4 matrix = IDENTITY;
  MeshBuilder mesh;

  // White part colour, no tracks.
  MeshPart into_part() &&;
};

}  // namespace pel::data
