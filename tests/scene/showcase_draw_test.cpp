// The encyclopedia showcase's subject: the framed box, the parts drawn at a
// level or rank, their motion, and the whole pass on a recording device.
#include "scene/showcase_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "data/branch_catalog.hpp"
#include "data/mesh_builder.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/recording_device.hpp"
#include "render/skin_gpu.hpp"
#include "scene/child_figures.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene_fixture.hpp"

namespace pel::scene {
namespace {

using data::TowerKind;
using data::UnitKind;
using fixture::RecordingSink;
namespace show = render::showcase;

// Every test in the suite reads one Scene, built once in SetUpTestSuite and deleted in
// TearDownTestSuite; no test here changes it, so the order of the tests does not matter.
class Showcase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scene_ = new Scene(fixture::make_scene(gpu_)); }
  static void TearDownTestSuite() {
    delete scene_;
    scene_ = nullptr;
  }
  static Scene& scene() { return *scene_; }

  // Draws the subject into a fresh sink at the given level and clip time, then returns the sink so
  // a test can look up parts by name; t defaults to 0 for poses that don't depend on time.
  RecordingSink drawn(const render::ShowcaseSubject& subject, std::uint8_t level, float t = 0) {
    RecordingSink sink;
    draw_showcase_subject(scene(), sink, subject, level, t);
    return sink;
  }

  static inline NullUploader gpu_;
  static inline Scene* scene_ = nullptr;
};

// A part counts as drawn exactly when the sink can find a draw under its name.
bool has(const RecordingSink& sink, std::string_view name) { return sink.find(name) != nullptr; }
// Gives the model matrix of the first instance of the named part. The part must have been drawn,
// because the result of find is dereferenced without a check.
Mat4 matrix_of(const RecordingSink& sink, std::string_view name) {
  return instance_model(sink.find(name)->instances[0]);
}
// Euclidean length of a 3-vector; applied to a matrix column it measures that axis's scale.
float length(const std::array<float, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// add_box's second argument acts as a full size: box a spans -1..1 on each axis, and box b spans
// -0.5..0.5, moved by 3 in z to 2.5..3.5. The union on z is -1..3.5, so the centre is 1.25 and the
// half size 2.25; on x, box a alone sets half 1 around 0.
TEST(ShowcaseBounds, ModelBoundsThroughPartMatrices) {
  data::MeshBuilder a;
  a.add_box({0, 0, 0}, {2, 2, 2}, {1, 1, 1});
  data::MeshBuilder b;
  b.add_box({0, 0, 0}, {1, 1, 1}, {1, 1, 1});
  data::Model model;
  model.parts.push_back(data::ProceduralPart{"a", data::IDENTITY, std::move(a)}.into_part());
  model.parts.push_back(data::ProceduralPart{"b", data::mat4_translation(0, 0, 3), std::move(b)}.into_part());
  NullUploader up;
  // model_bounds puts each part's box through that part's matrix before taking the union, which is
  // why b's translation shows in z.
  render::ShowcaseBox box = model_bounds(prepare_mesh(std::move(model), up));
  EXPECT_NEAR(box.centre[2], 1.25f, 1e-5);
  EXPECT_NEAR(box.half[2], 2.25f, 1e-5);
  EXPECT_NEAR(box.half[0], 1.0f, 1e-5);
  EXPECT_NEAR(box.centre[0], 0.0f, 1e-5);
}

// showcase_bounds gives the same box at level 1 and level 3. It is already 1.21 times the plain
// model, so the frame is sized for the level-3 tower and does not move as the tower grows.
TEST_F(Showcase, TowerGrowsWithItsLevelInAFixedFrame) {
  const render::ShowcaseSubject cannon = show::Tower{TowerKind::Cannon};
  render::ShowcaseBox box = showcase_bounds(scene(), cannon, 1);
  // Index 0 is compared here as the cannon's plain model.
  render::ShowcaseBox plain = model_bounds(scene().tower_models[0]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(box.half[k], plain.half[k] * 1.21f, 1e-4);
    EXPECT_NEAR(box.centre[k], plain.centre[k] * 1.21f, 1e-4);
  }
  render::ShowcaseBox at3 = showcase_bounds(scene(), cannon, 3);
  EXPECT_EQ(at3.half, box.half);

  // Level 1 leaves out the later-level module, and level 3 adds it; parts shared by all levels,
  // such as the barrel, appear at level 1.
  RecordingSink one = drawn(cannon, 1), three = drawn(cannon, 3);
  EXPECT_FALSE(has(one, "lvl2_cannon_module"));
  EXPECT_TRUE(has(three, "lvl3_cannon_module"));
  EXPECT_TRUE(has(one, "barrel"));
  // The base part: the same pose, 1.1 squared times larger.
  Mat4 m1 = matrix_of(one, "base"), m3 = matrix_of(three, "base");
  EXPECT_NEAR(length({m3[0], m3[1], m3[2]}) / length({m1[0], m1[1], m1[2]}), 1.21f, 1e-5);
  // One instance per part from slot 0.
  for (std::size_t i = 0; i < three.draws.size(); ++i) EXPECT_EQ(three.draws[i].first_slot, i);
}

// For a branch, the level argument acts as the rank. The level-3 tower parts are always drawn, and
// a branch part tagged br2 appears only from rank 2.
TEST_F(Showcase, BranchShowsTheAddOnByRankAndTheLevel3Tower) {
  RecordingSink r1 = drawn(show::Branch{TowerKind::Cannon, 1}, 1);
  const auto* spec = data::specialization::branch_by_kind_path(TowerKind::Cannon, 1);
  // Branch ids start at 1, so the add-on model for id n sits at index n - 1.
  const SceneModel& addon = scene().branch_models[spec->id - 1];
  EXPECT_TRUE(has(r1, "lvl3_cannon_module"));
  EXPECT_FALSE(has(r1, "br2_module"));
  EXPECT_TRUE(has(drawn(show::Branch{TowerKind::Cannon, 1}, 2), "br2_module"));
  // At rank 3 every tower part and every add-on part is drawn once, so the draw count is the sum
  // of both model sizes.
  EXPECT_EQ(drawn(show::Branch{TowerKind::Cannon, 1}, 3).draws.size(), scene().tower_models[0].size() + addon.size());
  // The pencil path has no barrel, in the picture and in the frame.
  RecordingSink pencil = drawn(show::Branch{TowerKind::Cannon, 2}, 3);
  EXPECT_FALSE(has(pencil, "barrel"));
  EXPECT_TRUE(has(pencil, "turret"));
  // Even without a barrel, the bounds at rank 1 must be a real, non-zero frame.
  render::ShowcaseBox box = showcase_bounds(scene(), show::Branch{TowerKind::Cannon, 2}, 1);
  EXPECT_TRUE(std::isfinite(box.half[2]));
  EXPECT_GT(box.half[2], 0);
}

// Motion is checked by drawing the same subject at two clip times and comparing the part's
// matrices.
TEST_F(Showcase, UnitsGuardsAndGateMoveAsInTheBattle) {
  // The car's wheels roll, the plane's propeller turns about its shaft.
  Mat4 w0 = matrix_of(drawn(show::Unit{UnitKind::Car}, 1, 0), "wheel_fl");
  Mat4 w1 = matrix_of(drawn(show::Unit{UnitKind::Car}, 1, 0.5f), "wheel_fl");
  EXPECT_NE(w0, w1);
  // Index 12 is the translation's x, so the wheel changes its rotation while its x position stays
  // put.
  EXPECT_FLOAT_EQ(w0[12], w1[12]);
  Mat4 p0 = matrix_of(drawn(show::Unit{UnitKind::Plane}, 1, 0), "prop");
  Mat4 p1 = matrix_of(drawn(show::Unit{UnitKind::Plane}, 1, 0.05f), "prop");
  EXPECT_NE(p0, p1);
  // Indices 12 to 14 hold the translation, and columns 4 to 6 hold the shaft axis. The propeller
  // turns only about that axis.
  for (int k : {12, 13, 14}) EXPECT_FLOAT_EQ(p0[k], p1[k]) << k;  // stays on the nose
  for (int k : {4, 5, 6}) EXPECT_NEAR(p0[k], p1[k], 1e-5) << k;   // its shaft keeps its direction

  // A guard of a path: level-3 parts, branch parts by rank.
  RecordingSink g1 = drawn(show::GuardBranch{1}, 1);
  EXPECT_TRUE(has(g1, "lvl3_гребень"));
  EXPECT_TRUE(has(g1, "br1_shield"));
  EXPECT_FALSE(has(g1, "br2_shield"));
  EXPECT_TRUE(has(drawn(show::GuardBranch{1}, 3), "br3_shield"));
  // The plain guard at level 1 shows none of the later parts.
  RecordingSink guard = drawn(show::Unit{UnitKind::Guard}, 1);
  EXPECT_FALSE(has(guard, "lvl2_забрало"));
  EXPECT_TRUE(has(guard, "guard_head"));
  // The gate has no level parts, so it draws exactly one entry for each part of its model.
  EXPECT_EQ(drawn(show::Gate{}, 1).draws.size(), scene().gate_models[0].size());
}

// The coin bob depends only on the clip time. Two times give different matrices, and drawing the
// same time again gives the identical matrix.
TEST_F(Showcase, BankCoinsBobAndFreezeWithTheClock) {
  Mat4 a = matrix_of(drawn(show::Tower{TowerKind::Bank}, 1, 0.3f), "coin_roof");
  Mat4 b = matrix_of(drawn(show::Tower{TowerKind::Bank}, 1, 0.9f), "coin_roof");
  Mat4 again = matrix_of(drawn(show::Tower{TowerKind::Bank}, 1, 0.3f), "coin_roof");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, again);
}

TEST_F(Showcase, ChildTableWithTheChairPushedBackWhileSlinging) {
  // The child box is a fixed frame, checked against its stored numbers rather than derived from
  // the parts.
  const render::ShowcaseBox box = showcase_bounds(scene(), show::Child{true}, 1);
  EXPECT_NEAR(box.centre[2], 0.52f, 1e-6);
  EXPECT_NEAR(box.half[1], 0.37f, 1e-6);
  float largest = 0;
  // Sampling every 0.1 up to 6.8 covers one full sling span. At some step the chair's y (index 13)
  // must differ from the still pose by more than 0.01, while its x (index 12) never does.
  for (float t = 0; t < 6.8f; t += 0.1f) {
    Mat4 sling = matrix_of(drawn(show::Child{true}, 1, t), "decor_chair");
    Mat4 still = matrix_of(drawn(show::Child{false}, 1, t), "decor_chair");
    largest = std::max(largest, std::fabs(sling[13] - still[13]));
    EXPECT_FLOAT_EQ(sling[12], still[12]);
  }
  EXPECT_GT(largest, 0.01f);
  // The chair's y at t = 1 and t = 7.8 agree within 1e-4, so the sling motion repeats after 6.8.
  EXPECT_NEAR(matrix_of(drawn(show::Child{true}, 1, 1.0f), "decor_chair")[13],
              matrix_of(drawn(show::Child{true}, 1, 1.0f + 6.8f), "decor_chair")[13], 1e-4);
}

// Each call passes a value beyond what its table holds: guard branch 0 and 4 (1 and 3 draw above),
// branch rank 0, and enum values 9 and 7. Each call must stop with FatalError rather than draw.
TEST_F(Showcase, PayloadsOutsideTheirTablesStop) {
  EXPECT_THROW(showcase_bounds(scene(), show::GuardBranch{0}, 1), base::FatalError);
  EXPECT_THROW(drawn(show::GuardBranch{4}, 1), base::FatalError);
  EXPECT_THROW(drawn(show::Branch{TowerKind::Glue, 0}, 1), base::FatalError);
  EXPECT_THROW(drawn(show::Unit{static_cast<UnitKind>(9)}, 1), base::FatalError);
  EXPECT_THROW(drawn(show::Tower{static_cast<TowerKind>(7)}, 1), base::FatalError);
}

// The pass on the real mesh renderer over a recording device.
TEST(ShowcasePass, DrawsIntoThePreviewWithItsOwnDepth) {
  // A reference to the recording device is kept before ownership moves into the headless 540 by
  // 960 context, so the test can still read the recorded passes and draws.
  auto device = std::make_unique<render::RecordingDevice>();
  render::RecordingDevice& rec = *device;
  auto gpu = render::GpuContext::headless(std::move(device), 540, 960);
  RendererUploader uploader(gpu->meshes());
  Scene sc = build_scene(uploader);
  render::Showcase showcase(*gpu);
  // A surface must be acquired before render_showcase can draw into it.
  ASSERT_TRUE(gpu->acquire().has_value());

  render::ShowcaseView view;
  view.level = 2;
  // preview is a rect of x, y, width and height. The report's viewport of 30, 194, 480, 215.6 lies
  // inside it.
  view.preview = {20, 192, 500, 249.6f};
  view.unit = 1;
  view.sample_time = 1.5f;
  const render::ShowcaseSubject subject = show::Branch{TowerKind::Splash, 1};
  std::size_t draws_before = rec.draws.size();
  // The last argument is the screen area. Its origin offsets the viewport, as the call with x = 30
  // shows further down.
  auto report = render_showcase(showcase, *gpu, sc, subject, view, {0, 0, 540, 960});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->model, "Branch(Splash, 1)");
  EXPECT_GT(report->draw_calls, 0U);
  EXPECT_GT(report->triangles, 0U);
  EXPECT_EQ(report->viewport, (std::array<float, 4>{30, 194, 480, 215.6f}));
  EXPECT_FLOAT_EQ(report->time, 1.5f);
  // Every draw the device records during the call is counted in draw_calls, with none left out and
  // none extra.
  EXPECT_EQ(rec.draws.size() - draws_before, report->draw_calls);
  const render::PassDesc& pass = rec.passes.back();
  EXPECT_EQ(pass.label, "настоящая-модель-библиотеки");
  // With no clear colour, whatever is already under the preview stays visible. Only depth is
  // cleared, to 1.0, so the model sorts against its own depth alone.
  EXPECT_FALSE(pass.clear_colour.has_value());
  EXPECT_EQ(pass.clear_depth, 1.0f);
  EXPECT_EQ(pass.viewport.x, 30);
  // The pass viewport height is 216, the report's 215.6 rounded.
  EXPECT_EQ(pass.viewport.height, 216U);
  const render::TargetDesc& target = rec.targets.at(pass.target);
  EXPECT_EQ(target.colour, gpu->surface_texture);
  EXPECT_EQ(rec.textures.at(target.depth).label, "глубина-витрины");
  // The showcase's depth texture takes the surface width, 540.
  EXPECT_EQ(rec.textures.at(target.depth).width, 540U);
  EXPECT_NE(report->json().find(R"x("model":"Branch(Splash, 1)","draw_calls":)x"), std::string::npos) << report->json();

  // A new surface size makes a new depth texture, once.
  gpu->surface.resize(600, 1000);
  ASSERT_TRUE(gpu->acquire().has_value());
  ASSERT_TRUE(render_showcase(showcase, *gpu, sc, subject, view, {30, 0, 540, 1000}).has_value());
  EXPECT_EQ(showcase.depth_size, (std::array<std::uint32_t, 2>{600, 1000}));
  EXPECT_EQ(showcase.depth_rebuilds, 2U);
  // A second render at the same size reuses the texture, so the count stays at 2.
  ASSERT_TRUE(render_showcase(showcase, *gpu, sc, subject, view, {30, 0, 540, 1000}).has_value());
  EXPECT_EQ(showcase.depth_rebuilds, 2U);
  // The viewport x grows from 30 to 60 because the area now starts at x = 30.
  EXPECT_EQ(rec.passes.back().viewport.x, 60);
}

// The child subject: the skinned child in the showcase's own pass beside the
// table, counted in the report, and inside the framed box all clip long.
TEST(ShowcasePass, TheChildSubjectDrawsTheSkinnedChildInItsPass) {
  auto device = std::make_unique<render::RecordingDevice>();
  render::RecordingDevice& rec = *device;
  auto gpu = render::GpuContext::headless(std::move(device), 540, 960);
  RendererUploader uploader(gpu->meshes());
  Scene sc = build_scene(uploader);
  // The child figures need their renderers attached before a child subject can issue skinned
  // draws.
  attach_figure_renderers(sc, *gpu);
  render::Showcase showcase(*gpu);
  ASSERT_TRUE(gpu->acquire().has_value());
  // The skin renderer's per-figure draw count and triangle count are the reference for what the
  // pass should add.
  const render::SkinRenderer& skin = *sc.children.renderer;

  render::ShowcaseView view;
  view.preview = {20, 192, 500, 249.6f};
  view.sample_time = 1.0f;
  // Each act sets its own clip: sling for the slinging child, angry otherwise.
  for (bool slinging : {true, false}) {
    const render::ShowcaseSubject subject = show::Child{slinging};
    std::size_t draws_before = rec.draws.size();
    auto report = render_showcase(showcase, *gpu, sc, subject, view, {0, 0, 540, 960});
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(sc.children.showcase.clip, slinging ? "sling" : "angry");
    std::size_t skinned = 0;
    // Every new draw must land in the showcase pass. Draws on the skinned pipeline are counted so
    // they can be compared with one figure's worth.
    for (std::size_t i = draws_before; i < rec.draws.size(); ++i) {
      EXPECT_EQ(rec.draws[i].pass, "настоящая-модель-библиотеки");
      if (rec.draws[i].pipeline == "анатомический-персонаж") ++skinned;
    }
    EXPECT_EQ(skinned, skin.draws_per_figure()) << slinging;
    EXPECT_EQ(report->draw_calls, rec.draws.size() - draws_before);
    // The total is one draw per child-table part plus the skinned figure's draws, and the
    // triangles add up the same way.
    EXPECT_EQ(report->draw_calls, sc.child_table.size() + skin.draws_per_figure());
    EXPECT_EQ(report->triangles, showcase.meshes().counters().triangles + skin.triangles());
  }
  // Nothing stays prepared for the next frame's main pass.
  EXPECT_EQ(sc.children.renderer->draw_prepared(), 0U);

  // Another subject draws no child.
  std::size_t draws_before = rec.draws.size();
  // A subject other than the child must issue no draw on the skinned pipeline.
  ASSERT_TRUE(render_showcase(showcase, *gpu, sc, show::Gate{}, view, {0, 0, 540, 960}).has_value());
  for (std::size_t i = draws_before; i < rec.draws.size(); ++i)
    EXPECT_NE(rec.draws[i].pipeline, "анатомический-персонаж");

  // Every joint of both acts stays inside the box the showcase frames.
  for (bool slinging : {true, false}) {
    const render::ShowcaseBox box = showcase_bounds(sc, show::Child{slinging}, 1);
    for (float t = 0; t < 8.0f; t += 0.25f) {
      // Poses the child at time t with the showcase camera and a straight-down light direction,
      // filling globals. Each joint's translation (12 to 14) must stay within the box's half size
      // of its centre on every axis.
      ASSERT_TRUE(prepare_showcase_child(sc.children, showcase.camera.view_proj, {0, -1, 0}, t, slinging));
      for (const Mat4& g : sc.children.showcase.globals) {
        for (int k = 0; k < 3; ++k)
          EXPECT_LE(std::fabs(g[12 + k] - box.centre[k]), box.half[k]) << "t " << t << " axis " << k;
      }
    }
  }
}

}  // namespace
}  // namespace pel::scene
