// Writes the child and the cat as skinned models with their atlases, or
// draws them with the game's skin pipeline for a look.
//   figuregen <assets dir>                       write figures/*.skn and *_atlas.png
//   figuregen --preview <png> [child|cat] [clip seconds]...
//                                                draw poses side by side
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "atlas.hpp"
#include "data/maths.hpp"
#include "figures.hpp"
#include "render/gpu_context.hpp"
#include "render/skin_gpu.hpp"
#include "skin_builder.hpp"

namespace {

using namespace figuregen;

// Parent directories are made first; `create_directories` throws if that fails. The stream state
// is checked after `close`, so both write and flush failures are reported.
bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "figuregen: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

// The triangle count assumes three indices per triangle.
void describe(const char* what, const pel::render::SkinModel& m) {
  std::printf("%s: %zu vertices, %zu triangles, %zu bones, %zu clips\n", what, m.vertices.size(), m.indices.size() / 3,
              m.bones.size(), m.clips.size());
}

// Both figures and the gait text are built before any file is written. The `&&` chain stops at the
// first failed write, leaves the later files unwritten, and returns 1.
int write_all(const std::filesystem::path& dir) {
  FigureAssets child = make_child();
  FigureAssets cat = make_cat();
  std::string gait = cat_gait_text();
  describe("child", child.model);
  describe("cat", cat.model);
  bool ok = write_file(dir / CHILD_SKIN_ASSET, pel::render::write_skin_model(child.model)) &&
            write_file(dir / CHILD_ATLAS_ASSET, child.atlas_png) &&
            write_file(dir / CHILD_ATLAS_BLOCKS_ASSET, atlas_blocks(child.atlas_png)) &&
            write_file(dir / CAT_SKIN_ASSET, pel::render::write_skin_model(cat.model)) &&
            write_file(dir / CAT_ATLAS_ASSET, cat.atlas_png) &&
            write_file(dir / CAT_ATLAS_BLOCKS_ASSET, atlas_blocks(cat.atlas_png)) &&
            write_file(dir / pel::render::CAT_GAIT_ASSET, std::vector<std::uint8_t>(gait.begin(), gait.end()));
  return ok ? 0 : 1;
}

// One preview request: a clip name and a time into it in seconds.
struct Shot {
  std::string clip;
  float t = 0;
};

// A flat disc of floor under the figure: where its feet should rest.
FigureAssets floor_disc(double z) {
  FigureAssets f;
  Rig rig;
  // A single root bone at the origin with its tail up +z and an identity frame.
  rig.bones.push_back({"floor", -1, {0, 0, 0}, {0, 0, 1}, Mat3{}});
  SkinBuilder b(rig);
  // Every disc vertex binds to the one floor bone.
  b.follow({"floor"});
  Atlas atlas(16);
  Surface s{atlas.region(0, 0, 16, 16)};
  atlas.paint(
      s.region,
      [](double u, double v) {
        // An 8 by 8 checker of two warm greys.
        double k = (static_cast<int>(u * 8) + static_cast<int>(v * 8)) % 2 == 0 ? 0.55 : 0.45;
        return Rgba{k, k * 0.95, k * 0.9, 1};
      },
      0);
  // v runs from 0.5 to 1, the upper half of a flat ellipsoid. Its centre sits 0.002 below z with a
  // z radius of 0.002, so the top surface lies at height z.
  b.ellipsoid({0, 0, z - 0.002}, Mat3{}, {0.6, 0.6, 0.002}, 2, 24, s, 0.5, 1.0);
  f.model.vertices = b.vertices;
  f.model.indices = b.indices;
  f.model.bones = export_bones(rig);
  // A one-frame clip that holds the floor bone at rest.
  f.model.clips.push_back(bake_clip(rig, "rest", 1, 0, false, [&](double) {
    return forward(rig, {0, 0, 0}, {Mat3{}});
  }));
  f.atlas_png = atlas.png();
  return f;
}

// `which` is matched by prefix and suffix. Anything starting with "cat" draws the cat, anything
// else draws the child, and a "-head" ending zooms in on the head.
int preview(const std::string& path, const std::string& which, std::vector<Shot> shots) {
  using namespace pel::render;
  bool cat = which.starts_with("cat");
  bool close = which.ends_with("-head");
  FigureAssets fig = cat ? make_cat() : make_child();
  // With no shots, the idle clip at time 0 is drawn.
  if (shots.empty()) shots.push_back({"idle", 0});
  // The final 0 keeps any video driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  const int cell = 360;
  // At most four columns, with rows rounded up. The height is doubled for the second view's band.
  // Example: 6 shots give cols 4 and rows 2, so the image is 1440 × 1440.
  const int cols = static_cast<int>(std::min<std::size_t>(shots.size(), 4));
  const int rows = static_cast<int>((shots.size() + 3) / 4);
  const int W = cell * cols, H = cell * rows * 2;
  SDL_Window* window = SDL_CreateWindow("figuregen", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  std::string error;
  std::unique_ptr<GpuContext> gpu = GpuContext::create(window, error);
  if (!gpu) {
    std::fprintf(stderr, "figuregen: %s\n", error.c_str());
    return 1;
  }
  GpuDevice& d = gpu->device();
  Handle colour = d.create_texture(
      {"preview", static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), 1, TextureFormat::Srgba8});
  Handle depth = d.create_texture(
      {"preview-depth", static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), 1, TextureFormat::Depth32F});
  Handle target = d.create_target({"preview", colour, depth});
  {
    SkinRenderer renderer(*gpu, fig.model, fig.atlas_png, 1);
    FigureAssets ground = floor_disc(cat ? -0.028 : 0.0);
    SkinRenderer floor(*gpu, ground.model, ground.atlas_png, 1);
    std::vector<pel::data::Mat4> floor_globals, floor_palette;
    Pose floor_pose;
    // The floor never moves, so its palette is computed once, outside the loop.
    ground.model.sample("rest", 0, floor_pose);
    ground.model.palette(floor_pose, floor_globals, floor_palette);
    std::vector<pel::data::Mat4> globals, palette;
    Pose pose;
    // Two views of each pose: from the front and a little above, and from behind-left above.
    for (std::size_t i = 0; i < shots.size() * 2; ++i) {
      const Shot& s = shots[i % shots.size()];
      // The first pass over the shots draws view 0 in the top band, and the second draws view 1
      // offset by `rows`. Example: 6 shots and i = 7 give shots[1], view 1, column 1, row 2.
      int view = static_cast<int>(i / shots.size());
      int col = static_cast<int>(i % shots.size()) % 4;
      int row = static_cast<int>(i % shots.size()) / 4 + view * rows;
      fig.model.sample(s.clip, s.t, pose);
      fig.model.palette(pose, globals, palette);
      if (view == 0) {
        // The posed figure's extent, to see what rests on the floor.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const SkinVertex& v : fig.model.vertices) {
          float p[3] = {0, 0, 0};
          for (int k = 0; k < 4; ++k) {
            if (v.weights[k] == 0) continue;
            const pel::data::Mat4& m = palette[v.joints[k]];
            for (int r = 0; r < 3; ++r)
              p[r] += v.weights[k] * (m[r] * v.pos[0] + m[4 + r] * v.pos[1] + m[8 + r] * v.pos[2] + m[12 + r]);
          }
          for (int r = 0; r < 3; ++r) {
            lo[r] = std::min(lo[r], p[r]);
            hi[r] = std::max(hi[r], p[r]);
          }
        }
        std::printf("%s %.2f: x %.3f..%.3f y %.3f..%.3f z %.3f..%.3f\n", s.clip.c_str(), s.t, lo[0], hi[0], lo[1],
                    hi[1], lo[2], hi[2]);
      }
      float size = cat ? 0.5f : 1.2f;
      using pel::data::Vec3f;
      Vec3f centre = cat ? Vec3f{0, -0.06f, 0.1f} : Vec3f{0, -0.05f, 0.55f};
      if (close) {
        size = cat ? 0.2f : 0.32f;
        centre = cat ? Vec3f{0, -0.19f, 0.12f} : Vec3f{0, -0.07f, 0.82f};
      }
      // A low look from the figure's left front, and one from above and behind.
      Vec3f dir = view == 0 ? Vec3f{0.9f, -0.45f, 0.25f} : Vec3f{-0.35f, 0.7f, 0.8f};
      // The child uses its own pair of view directions, overriding the cat's.
      if (!cat) dir = view == 0 ? Vec3f{0.38f, -0.7f, 0.45f} : Vec3f{-0.6f, 0.6f, 0.5f};
      const Vec3f e = pel::data::normalize(dir);
      // Clip depth 0..1, as the game's shaders expect.
      const std::array<float, 16> vpa =
          pel::data::mat4_mul(pel::data::ortho(-size / 2, size / 2, -size / 2, size / 2, 0.1f, 10.0f),
                              pel::data::look_at(pel::data::add(centre, pel::data::scaled(e, 5.0f)), centre, {0, 0, 1}));
      PassDesc pass{"preview",
                    target,
                    std::nullopt,
                    1.0f,
                    {col * cell, row * cell, static_cast<std::uint32_t>(cell), static_cast<std::uint32_t>(cell)}};
      // Only the first pass carries a clear colour. Later passes draw into their own viewport
      // cells.
      if (i == 0) pass.clear_colour = std::array<float, 4>{0.32f, 0.3f, 0.28f, 1};
      FigureLook look;
      look.shirt = {0.035f, 0.23f, 0.54f};
      // Layer 2 shows for the "cry" clip. Layer 3 shows in "sling" from 0.45 s up to, but not
      // including, 3.2 s.
      look.layer2 = s.clip == "cry";
      look.layer3 = s.clip == "sling" && s.t >= 0.45f && s.t < 3.2f;
      renderer.prepare(0, vpa, e, pel::data::IDENTITY, palette, look);
      floor.prepare(0, vpa, e, pel::data::IDENTITY, floor_palette, FigureLook{});
      d.begin_pass(pass);
      renderer.draw_prepared();
      floor.draw_prepared();
      d.end_pass();
    }
  }
  std::vector<std::uint8_t> px =
      d.read_pixels(target, 0, 0, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H));
  // Every pixel's alpha is forced opaque before the PNG is written.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  bool ok = Atlas::write_png(path, W, H, px);
  // Teardown runs in reverse order of creation: GPU context, then window, then SDL.
  gpu.reset();
  SDL_DestroyWindow(window);
  SDL_Quit();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments after the figure name are read in clip/time pairs; an unpaired last argument is
  // ignored. `std::stof` throws on a non-numeric time.
  if (argc >= 3 && std::string(argv[1]) == "--preview") {
    std::string which = argc >= 4 ? argv[3] : "child";
    std::vector<Shot> shots;
    for (int i = 4; i + 1 < argc; i += 2) shots.push_back({argv[i], std::stof(argv[i + 1])});
    return preview(argv[2], which, shots);
  }
  // Exit codes: 2 for bad usage, 1 for a failure, 0 for success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: figuregen <assets dir> | figuregen --preview <png> [child|cat] [clip t]...\n");
    return 2;
  }
  return write_all(argv[1]);
}
