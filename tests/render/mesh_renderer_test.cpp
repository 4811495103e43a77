/*
 * Exercises the mesh renderer, mesh uploads and the road-material texture helpers against a
 * recording device that keeps draws, buffers, textures and mip levels for inspection. Most tests
 * share one headless 540 x 960 context through Bench::get. Each frame follows the same order:
 * reserve_instances, then draw_mesh to record instance lists, then upload_instances, which writes
 * the instance buffer and issues the recorded draws inside a pass that the test opens and closes.
 * Draws are checked by counting the recorder's draw list before and after, so draws left by
 * earlier tests do not disturb later ones. Stops raise FatalError, and stop_text returns its
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/mesh_builder.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_renderer.hpp"
#include "render/recording_device.hpp"
#include "texgen.hpp"

using namespace pel::render;

namespace {

// One headless context with its mesh renderer for the whole suite: the road
// material is decoded once.
struct Bench {
  // Taken before the device is moved into the context, which then owns it, so tests can still read
  // what it recorded.
  RecordingDevice* rec;
  std::unique_ptr<GpuContext> gpu;
  std::unique_ptr<MeshRenderer> meshes;
  GpuMesh cube;
  // A function-local static built on first use, so every test that calls this shares one context,
  // renderer, recorder and cube.
  static Bench& get() {
    static Bench b;
    return b;
  }
  Bench() {
    auto d = std::make_unique<RecordingDevice>();
    rec = d.get();
    gpu = GpuContext::headless(std::move(d), 540, 960);
    meshes = std::make_unique<MeshRenderer>(*gpu);
    pel::data::MeshBuilder b;
    b.add_box({0, 0, 0}, {1, 1, 1}, {0.8f, 0.3f, 0.2f});
    // A plain box with default roughness: later tests rely on it being plain, not all special, and
    // closed.
    cube = upload_mesh(gpu->meshes(), b.vertices, b.indices);
  }
};

// Identity model matrix, alpha `a` in tint[3] and ink in ink[0]; every other field keeps
// MeshInstance's defaults.
MeshInstance with_alpha(float a, float ink = 0) {
  MeshInstance m;
  m.model = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  m.tint[3] = a;
  m.ink[0] = ink;
  return m;
}

// Returns the message of the FatalError that body stops with, or "(no stop)", so a body that
// returns normally never matches an expected message.
std::string stop_text(auto&& body) {
  try {
    body();
  } catch (const pel::base::FatalError& e) {
    return e.message();
  }
  return "(no stop)";
}

}  // namespace

TEST(MeshRenderer, DissolvingTintsSplitIntoASecondDraw) {
  Bench& b = Bench::get();
  b.meshes->reserve_instances(3);
  b.gpu->device().begin_pass({"main", b.gpu->surface_target, {}, {}, {0, 0, 540, 960}});
  std::size_t before = b.rec->draws.size();
  // Alpha below 1 sends the middle instance to the dissolve program, while the two others share
  // one opaque draw.
  MeshInstance list[] = {with_alpha(1.0f), with_alpha(0.5f), with_alpha(1.0f)};
  // Marks the fading instance so its final place in the frame's list can be found.
  list[1].tint[0] = 0.25f;
  b.meshes->draw_mesh(b.cube, 0, list);
  b.meshes->upload_instances();
  b.gpu->device().end_pass();
  ASSERT_EQ(b.rec->draws.size() - before, 2u);
  const auto& opaque = b.rec->draws[before];
  const auto& fading = b.rec->draws[before + 1];
  EXPECT_EQ(opaque.instances, 2u);
  EXPECT_EQ(opaque.defines, (std::vector<std::string>{"FS_MAIN_CLEAN", "PLAIN_SURFACES"}));
  EXPECT_EQ(opaque.first_instance, 0u);
  EXPECT_EQ(fading.instances, 1u);
  EXPECT_EQ(fading.defines, (std::vector<std::string>{"FS_MAIN_DISSOLVE", "PLAIN_SURFACES"}));
  // The dissolving draw reads from its own slot, the buffer bound as before.
  EXPECT_EQ(fading.first_instance, 2u);
  EXPECT_EQ(fading.buffer_offsets.at(1), opaque.buffer_offsets.at(1));
  const auto& c = b.meshes->counters();
  EXPECT_EQ(c.draw_calls, 2u);
  EXPECT_EQ(c.instances, 3u);
  // Triangles are counted per instance: index_count / 3 for each of the three.
  EXPECT_EQ(c.triangles, 3u * (b.cube.index_count / 3));
  // Each instance uploads 96 bytes, so three instances give 288.
  EXPECT_EQ(c.uploaded_bytes, 3u * 96u);
  // Opaque first, then the dissolving one, in the frame's list.
  EXPECT_EQ(b.meshes->instances()[2].tint[0], 0.25f);
}

TEST(MeshRenderer, VariantChoice) {
  Bench& b = Bench::get();
  pel::data::MeshBuilder special;
  special.add_box({0, 0, 0}, {1, 1, 1}, {1, 1, 1});
  for (auto& v : special.vertices) v.roughness = 1.5f;
  GpuMesh matte = upload_mesh(b.gpu->meshes(), special.vertices, special.indices);
  // Roughness 1.5 on every vertex makes the mesh all special and not plain; the default cube is
  // the reverse.
  EXPECT_TRUE(matte.all_special);
  EXPECT_FALSE(matte.plain);
  EXPECT_FALSE(b.cube.all_special);
  EXPECT_TRUE(b.cube.plain);
  struct Case {
    const GpuMesh* mesh;
    std::vector<MeshInstance> list;
    std::vector<std::string> entries;
  };
  // Each case gives the entry define of each draw in order. Ink on any instance forces the
  // dissolve program, and so does an alpha of -1, which counts as not opaque.
  const Case cases[] = {
      {&b.cube, {with_alpha(1)}, {"FS_MAIN_CLEAN"}},
      {&matte, {with_alpha(1)}, {"FS_MAIN_MATTE"}},
      // Ink shades in the dissolve program, whose opaque instances stay whole.
      {&matte, {with_alpha(1), with_alpha(1, 0.002f)}, {"FS_MAIN_DISSOLVE"}},
      // Ink on a dissolving instance still selects ink for the opaque ones.
      {&b.cube, {with_alpha(1), with_alpha(0.3f, 0.5f)}, {"FS_MAIN_DISSOLVE", "FS_MAIN_DISSOLVE"}},
      {&b.cube, {with_alpha(-1)}, {"FS_MAIN_DISSOLVE"}},
  };
  for (const Case& k : cases) {
    // Each case starts a fresh reservation, as a frame does, and records from slot 0.
    b.meshes->reserve_instances(8);
    b.gpu->device().begin_pass({"main", b.gpu->surface_target, {}, {}, {0, 0, 540, 960}});
    std::size_t before = b.rec->draws.size();
    b.meshes->draw_mesh(*k.mesh, 0, k.list);
    b.meshes->upload_instances();
    b.gpu->device().end_pass();
    std::vector<std::string> got;
    // Only the first define, the entry point, is compared.
    for (std::size_t i = before; i < b.rec->draws.size(); ++i) got.push_back(b.rec->draws[i].defines.at(0));
    EXPECT_EQ(got, k.entries);
  }
  // Only matte is released; the shared cube stays for later tests.
  release_mesh(matte);
}

// A ball's pole rows and a pointed quad have triangles with two corners in
// one place: they cover no pixel and are not uploaded; a mesh of nothing
// else draws nothing.
TEST(MeshRenderer, TrianglesWithoutAreaAreLeftOut) {
  Bench& b = Bench::get();
  pel::data::MeshBuilder ball;
  ball.add_sphere({0, 0, 0}, 1, 3, 4, {1, 1, 1});
  // Three rows of four segments give 24 triangles before any are dropped.
  ASSERT_EQ(ball.indices.size(), 3u * 24u);
  GpuMesh drawn = upload_mesh(b.gpu->meshes(), ball.vertices, ball.indices);
  // The 8 pole triangles, two rows of four, have two equal corners, leaving 16 triangles, or 48
  // indices.
  EXPECT_EQ(drawn.index_count, 3u * 16u) << "two rows of four at the poles";
  pel::data::MeshBuilder point;
  // Corners one and two coincide, as do three and four, so both triangles have no area.
  point.add_quad({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 1});
  GpuMesh none = upload_mesh(b.gpu->meshes(), point.vertices, point.indices);
  EXPECT_EQ(none.index_count, 0u);
  // With no index left the mesh holds no store, and it is not released.
  EXPECT_EQ(none.store, nullptr);
  release_mesh(drawn);
}

TEST(MeshRenderer, EmptyCallsRecordNothing) {
  Bench& b = Bench::get();
  b.meshes->reserve_instances(4);
  GpuMesh none = upload_mesh(b.gpu->meshes(), {}, {});
  std::size_t before = b.rec->draws.size();
  MeshInstance one[] = {with_alpha(1)};
  // No pass is begun: neither call should record a draw, so the upload has nothing to issue.
  b.meshes->draw_mesh(b.cube, 0, {});
  b.meshes->draw_mesh(none, 0, one);
  b.meshes->upload_instances();
  EXPECT_EQ(b.rec->draws.size(), before);
  EXPECT_EQ(b.meshes->counters().draw_calls, 0u);
  EXPECT_TRUE(b.meshes->instances().empty());
}

// Draws are recorded and go out together: one write of the slots they
// cover, then the draws in their order, each reading its own slots.
TEST(MeshRenderer, RecordedDrawsShareOneInstanceWrite) {
  Bench& b = Bench::get();
  b.meshes->reserve_instances(8);
  b.gpu->device().begin_pass({"main", b.gpu->surface_target, {}, {}, {0, 0, 540, 960}});
  std::size_t draws = b.rec->draws.size();
  std::uint64_t writes = b.rec->counters.buffer_writes;
  MeshInstance first[] = {with_alpha(1), with_alpha(1)};
  MeshInstance second[] = {with_alpha(1), with_alpha(0.5f), with_alpha(1)};
  // first starts at slot 1, so first[1] lands in slot 2.
  first[1].model[3][0] = 7.0f;
  // second starts at slot 3. Its opaque pair takes 3 and 4, so second[2] lands in 4 and the fading
  // second[1] in 5.
  second[2].model[3][0] = 9.0f;
  b.meshes->draw_mesh(b.cube, 1, first);
  b.meshes->draw_mesh(b.cube, 3, second);
  EXPECT_EQ(b.rec->draws.size(), draws) << "nothing is drawn before the upload";
  b.meshes->upload_instances();
  b.gpu->device().end_pass();
  // All five slots go out in one buffer write at upload time.
  EXPECT_EQ(b.rec->counters.buffer_writes - writes, 1u);
  ASSERT_EQ(b.rec->draws.size() - draws, 3u);
  // Draws come out as first at slot 1, second's opaque pair at slot 3, then its fading instance at
  // slot 5.
  EXPECT_EQ(b.rec->draws[draws].first_instance, 1u);
  EXPECT_EQ(b.rec->draws[draws + 1].first_instance, 3u);
  EXPECT_EQ(b.rec->draws[draws + 1].instances, 2u);
  EXPECT_EQ(b.rec->draws[draws + 2].first_instance, 5u);
  for (std::size_t i = draws; i < draws + 3; ++i) {
    // Binding 1 stays at offset 0 for every draw; slots are picked by first_instance, not by
    // rebinding.
    EXPECT_EQ(b.rec->draws[i].buffer_offsets.at(1), 0u);
    EXPECT_EQ(b.rec->draws[i].first, b.cube.first_index);
    EXPECT_EQ(b.rec->draws[i].base_vertex, static_cast<std::int32_t>(b.cube.first_vertex));
  }
  // The buffer as written: the second list's opaque ones, then its fading one.
  const std::vector<std::byte>* bytes = nullptr;
  // The instance buffer is found by its label among the recorder's buffers.
  for (const auto& [h, buffer] : b.rec->buffers)
    if (buffer.label == "mesh-instances") bytes = &buffer.bytes;
  ASSERT_NE(bytes, nullptr);
  auto slot = [&](std::size_t i) {
    MeshInstance m;
    // Slot i starts at i * sizeof(MeshInstance) in the raw bytes.
    std::memcpy(&m, bytes->data() + i * sizeof m, sizeof m);
    return m;
  };
  EXPECT_EQ(slot(2).model[3][0], 7.0f);
  EXPECT_EQ(slot(4).model[3][0], 9.0f);
  EXPECT_EQ(slot(5).tint[3], 0.5f);
  // A second upload with nothing recorded draws nothing more.
  b.meshes->upload_instances();
  EXPECT_EQ(b.rec->draws.size() - draws, 3u);
}

TEST(MeshRenderer, ReservationGrowsToPowersOfTwoAndNeverShrinks) {
  Bench& b = Bench::get();
  // Even a request for zero yields at least 1024 slots.
  b.meshes->reserve_instances(0);
  EXPECT_GE(b.meshes->reserved(), 1024u);
  // 1025 rounds up to the next power of two, 2048.
  b.meshes->reserve_instances(1025);
  EXPECT_EQ(b.meshes->reserved(), 2048u);
  // A smaller request keeps the 2048 already held.
  b.meshes->reserve_instances(10);
  EXPECT_EQ(b.meshes->reserved(), 2048u);
  EXPECT_TRUE(b.meshes->instances().empty());
  EXPECT_EQ(b.meshes->counters().instances, 0u);
}

TEST(MeshRenderer, DrawingPastTheReservationStops) {
  Bench& b = Bench::get();
  b.meshes->reserve_instances(4);
  std::uint32_t reserved = b.meshes->reserved();
  std::vector<MeshInstance> two(2, with_alpha(1));
  // Starting at reserved - 1, two instances end one slot past the reservation.
  EXPECT_EQ(stop_text([&] { b.meshes->draw_mesh(b.cube, reserved - 1, two); }),
            "не зарезервированы экземпляры мешей");
  // 0xFFFFFFFF plus two wraps to 1 in 32-bit arithmetic; the draw still stops with the same
  // message.
  EXPECT_EQ(stop_text([&] { b.meshes->draw_mesh(b.cube, 0xFFFFFFFFu, two); }),
            "не зарезервированы экземпляры мешей");
}

TEST(MeshRenderer, ViewBlockCarriesTheRug) {
  Bench& b = Bench::get();
  std::array<float, 16> vp{};
  vp[0] = 2;
  b.meshes->write_view(vp, {0, -0.5f, 0.8f});
  const RecordingDevice::Buffer* view = nullptr;
  for (const auto& [h, buf] : b.rec->buffers)
    if (buf.label == "mesh-vp") view = &buf;
  ASSERT_NE(view, nullptr);
  // 112 bytes, the first 64 being the 16-float vp matrix as passed.
  ASSERT_EQ(view->size, 112u);
  ViewProjBlock block;
  std::memcpy(&block, view->bytes.data(), 112);
  EXPECT_EQ(block.vp[0], 2.0f);
  EXPECT_FLOAT_EQ(block.direction[2], 0.8f);
  EXPECT_FLOAT_EQ(block.rug[0], 0.064f);
  EXPECT_FLOAT_EQ(block.rug[1], 2.1f);
  EXPECT_FLOAT_EQ(block.rug_crop[3], 0.903f);
}

TEST(MaterialTextures, RoadMaterialOnTheContext) {
  Bench& b = Bench::get();
  // The road material was decoded when the context was built.
  ASSERT_TRUE(b.gpu->material.ready);
  const TextureDesc* fibre = b.rec->texture_desc(b.gpu->material.fibre);
  const TextureDesc* carpet = b.rec->texture_desc(b.gpu->material.carpet);
  EXPECT_EQ(fibre->label, "нити-тканевой-дорожки");
  // From the level the closest zoom of 540 x 960 reads on.
  EXPECT_EQ(fibre->width, 128u);
  // Width 128 gives 8 levels: 128, 64, 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(fibre->mip_levels, 8u);
  EXPECT_EQ(fibre->format, TextureFormat::Rgba8);
  EXPECT_EQ(carpet->label, "ковёр-под-столом");
  EXPECT_EQ(carpet->width, 2500u);
  EXPECT_EQ(carpet->height, 3931u);
  // The longer side is 3931, and floor(log2 3931) = 11, so there are 12 levels.
  EXPECT_EQ(carpet->mip_levels, 12u);
  EXPECT_EQ(carpet->format, TextureFormat::SrgbBc1);
  // Every level written, the last one 1 x 1.
  EXPECT_EQ(b.rec->levels.at({b.gpu->material.carpet, 11}), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  // Each level halves, rounding down: level 1 is 1250 x 1965, and at level 11 both 2500 >> 11 and
  // 3931 >> 11 are 1.
  EXPECT_EQ(b.rec->levels.at({b.gpu->material.carpet, 1}), (std::pair<std::uint32_t, std::uint32_t>{1250, 1965}));
}

TEST(MaterialTextures, WeakGpuCarpetIs1302By2048With12Mips) {
  auto d = std::make_unique<RecordingDevice>();
  RecordingDevice* rec = d.get();
  // The extra true selects the weak-GPU case. Its 2048 cap gives 2500 * 2048 / 3931 ≈ 1302.4, so
  // the carpet is 1302 x 2048, which still has 12 levels.
  auto gpu = GpuContext::headless(std::move(d), 16, 16, true);
  Handle t = load_embedded_texture(*gpu, pel::base::asset_bytes(CARPET_ASSET), "ковёр-под-столом",
                                   TextureFormat::Srgba8);
  const TextureDesc* c = rec->texture_desc(t);
  EXPECT_EQ(c->width, 1302u);
  EXPECT_EQ(c->height, 2048u);
  EXPECT_EQ(c->mip_levels, 12u);
}

TEST(MaterialTextures, SizeRules) {
  // The long side goes to the cap, and the short side scales with it and rounds down: 1302.4
  // becomes 1302.
  EXPECT_EQ(capped_size(2500, 3931, 2048), (std::array<std::uint32_t, 2>{1302, 2048}));
  // A size under the cap is kept as it is.
  EXPECT_EQ(capped_size(2500, 3931, 4096), (std::array<std::uint32_t, 2>{2500, 3931}));
  // The short side would scale to 0.2 but comes out 1, not 0.
  EXPECT_EQ(capped_size(10000, 1, 2048), (std::array<std::uint32_t, 2>{2048, 1}));
  // 2048 gives 12 levels, one pixel gives a single level, and 512 gives ten.
  EXPECT_EQ(mip_count(2048, 1302), 12u);
  EXPECT_EQ(mip_count(1, 1), 1u);
  EXPECT_EQ(mip_count(512, 512), 10u);
  Picture p{3, 1, {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}};
  // 3 x 1 halves to 1 x 1, with each side rounding down and kept at least 1.
  Picture h = halve(p);
  EXPECT_EQ(h.width, 1u);
  EXPECT_EQ(h.height, 1u);
  // Filters keep a flat colour flat, and halving averages.
  Picture flat{7, 5, {}};
  for (int i = 0; i < 35; ++i) flat.rgba.insert(flat.rgba.end(), {10, 20, 30, 40});
  for (const Picture& q : {halve(flat), resize_lanczos3(flat, 3, 2)}) {
    for (std::size_t i = 0; i < q.rgba.size(); i += 4)
      EXPECT_EQ(std::vector<std::uint8_t>(q.rgba.begin() + i, q.rgba.begin() + i + 4),
                (std::vector<std::uint8_t>{10, 20, 30, 40}));
  }
  Picture two{2, 2, {0, 0, 0, 0, 200, 200, 200, 200, 100, 100, 100, 100, 100, 100, 100, 100}};
  // The four pixels 0, 200, 100 and 100 average to 100 in every channel.
  EXPECT_EQ(halve(two).rgba, (std::vector<std::uint8_t>{100, 100, 100, 100}));
}

TEST(MaterialTextures, BrokenPictureStops) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  // rfind from position 0 returns 0 only when the message begins with the prefix.
  EXPECT_EQ(stop_text([&] { decode_picture(junk); }).rfind("изображение материала: ", 0), 0u);
}

TEST(MaterialTextures, TexgenGivesTheCommittedBytes) {
  auto fibre = pel::texgen::road_fibre_png();
  auto committed = pel::base::asset_bytes(ROAD_FIBRE_ASSET);
  // The generator must rebuild the committed asset byte for byte.
  EXPECT_TRUE(std::equal(fibre.begin(), fibre.end(), committed.begin(), committed.end()));
  auto carpet = pel::texgen::carpet_jpg();
  committed = pel::base::asset_bytes(CARPET_ASSET);
  EXPECT_TRUE(std::equal(carpet.begin(), carpet.end(), committed.begin(), committed.end()));
  // The chains the game uploads are the encoder's of that picture, one for each cap.
  for (const CarpetChain& c : CARPET_CHAINS) {
    // One block chain is encoded for each size cap and compared with its asset.
    auto blocks = pel::texgen::carpet_blocks(carpet, c.size_cap);
    committed = pel::base::asset_bytes(c.asset);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), committed.begin(), committed.end())) << c.asset;
  }
}

// Back faces are culled only where they can never show: closed surfaces
// turning outwards; everything else, and dissolving instances with their
// holes, keep both sides.
TEST(MeshRenderer, ClosedOutwardMeshesAloneCullBackFaces) {
  using pel::data::MeshBuilder;
  auto reversed = [](MeshBuilder m) {
    // Swapping each triangle's second and third index reverses its winding; t + 2 < size leaves
    // any trailing partial triangle untouched.
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) std::swap(m.indices[t + 1], m.indices[t + 2]);
    return m;
  };
  MeshBuilder box, sphere, cylinder, rounded, quad, two, half_turned, bad_index;
  box.add_box({0, 0, 0}, {1, 2, 3}, {1, 1, 1});
  // Wound the other way (a ball of this builder faces inwards).
  sphere.add_sphere({1, 1, 1}, 0.5f, 6, 8, {1, 1, 1});
  cylinder.add_cylinder({0, 0, 0}, 0.3f, 1.0f, 8, {1, 1, 1});
  // The corners of a face apart from those of the next one by a rounding
  // step, as where a seam or a turned cap meets its rim.
  rounded = box;
  for (std::size_t i = 0; i < rounded.vertices.size(); ++i)
    for (float& c : rounded.vertices[i].pos) c = std::nextafter(c, i % 2 ? 10.0f : -10.0f);
  quad.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1});
  two = box;
  two.add_box({5, 0, 0}, {1, 1, 1}, {1, 1, 1});
  half_turned = box;
  MeshBuilder inside = reversed(box);
  // The inside-out copy's indices are offset past the box's vertices.
  std::uint32_t base = static_cast<std::uint32_t>(half_turned.vertices.size());
  for (auto v : inside.vertices) {
    // Shifted 5 along x so the two boxes stand apart.
    v.pos[0] += 5;
    half_turned.vertices.push_back(v);
  }
  for (auto i : inside.indices) half_turned.indices.push_back(base + i);
  bad_index = box;
  // An index far past the vertex count must make the check return false.
  bad_index.indices.back() = 999;
  struct Case {
    const char* what;
    MeshBuilder mesh;
    bool closed;
  };
  const Case cases[] = {
      {"a box", box, true},
      {"a box with corners a rounding step apart", rounded, true},
      {"a ball wound inwards", sphere, false},
      {"a cylinder open at one end", cylinder, false},
      {"two boxes", two, true},
      {"an open quad", quad, false},
      {"a box turned inside out", reversed(box), false},
      {"one of two boxes inside out", half_turned, false},
      {"an index past the vertices", bad_index, false},
      {"nothing", MeshBuilder{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(closed_outward(c.mesh.vertices, c.mesh.indices), c.closed) << c.what;

  Bench& b = Bench::get();
  // The shared cube was built closed, so its opaque draw may cull.
  ASSERT_TRUE(b.cube.closed);
  // Inked opaque instances too: they share the dissolve program, not its open faces.
  for (float ink : {0.0f, 0.5f}) {
    b.meshes->reserve_instances(8);
    b.gpu->device().begin_pass({"main", b.gpu->surface_target, {}, {}, {0, 0, 540, 960}});
    std::size_t before = b.rec->draws.size();
    // With or without ink, the opaque instance gets the culling pipeline, and the fading one keeps
    // both sides.
    b.meshes->draw_mesh(b.cube, 0, std::vector<MeshInstance>{with_alpha(1, ink), with_alpha(0.5f)});
    b.meshes->upload_instances();
    b.gpu->device().end_pass();
    ASSERT_EQ(b.rec->draws.size(), before + 2) << ink;
    EXPECT_EQ(b.rec->draws[before].pipeline, "mesh-pipe-closed") << ink;
    EXPECT_EQ(b.rec->draws[before + 1].pipeline, "mesh-pipe") << ink;
  }
}
