// The whole client without a display: the bring-up on the recording GPU
// device with offline sound, then whole frames, stages 1 to 10, through the
// home screen and the start of a match.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/bring_up.hpp"
#include "app_fixture.hpp"
#include "audio/audio_engine.hpp"
#include "data/ui_action.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/recording_device.hpp"
#include "render/skin_gpu.hpp"
#include "scene/scene.hpp"

namespace pel::app {
namespace {

using testing::eventually;

class HeadlessClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The room clock from its noon fixture: no thread, no lookup.
    ::setenv("PEL_BUSTEST", "no-script", 1);
    ::setenv("PEL_ROOM_TIME", "day", 1);
    set_settings_dir(folder_.path());
    auto device = std::make_unique<render::RecordingDevice>();
    device_ = device.get();
    app_ = bring_up(render::GpuContext::headless(std::move(device), 540, 960), 540, 960, 1.0,
                    audio::AudioOutput::Offline);
  }
  void TearDown() override {
    app_.reset();
    ::unsetenv("PEL_BUSTEST");
    ::unsetenv("PEL_ROOM_TIME");
  }

  // Draws recorded in passes of that label since `from`.
  std::size_t draws_in(const std::string& pass, std::size_t from) const {
    return static_cast<std::size_t>(std::count_if(device_->draws.begin() + static_cast<std::ptrdiff_t>(from),
                                                   device_->draws.end(),
                                                   [&](const render::RecordingDevice::Draw& d) { return d.pass == pass; }));
  }

  testing::ScratchFolder folder_;
  render::RecordingDevice* device_ = nullptr;
  std::unique_ptr<App> app_;
};

TEST_F(HeadlessClient, WholeFramesDrawTheRoomTheMenuAndTheMatchAndSound) {
  App& app = *app_;
  ASSERT_TRUE(app.client.gpu);
  ASSERT_TRUE(app.client.scene);
  EXPECT_EQ(dynamic_cast<NullPresentation*>(app.presentation.get()), nullptr);
  EXPECT_EQ(dynamic_cast<NullSound*>(app.sound.get()), nullptr);

  app.process.frame_stats = capture::FrameStats((folder_.path() / "perf.json").string());
  // Home: the room in the 3D pass, the menu in the interface pass.
  std::size_t before = device_->draws.size();
  app.run_frame();
  EXPECT_GT(draws_in("main", before), 10u);
  EXPECT_GT(draws_in("ui", before), 0u);
  EXPECT_FALSE(app.menus.hud.buttons.empty());
  std::vector<std::string> stages;
  for (const auto& [name, samples] : app.process.frame_stats.stages()) stages.push_back(name);
  ASSERT_EQ(stages.size(), 10u);
  EXPECT_EQ(stages.front(), "01_network");
  EXPECT_EQ(stages.back(), "10_present");
  // The sound engine made beside the first frame is in after it.
  ASSERT_TRUE(app.client.audio);
  EXPECT_TRUE(app.client.audio->has_output());

  // A match: its units and the battle HUD are drawn, its countdown sounds.
  app.push_command(SimCommand::StartMatch{9}, OrderSource::System);
  std::size_t match_draws = 0;
  ASSERT_TRUE(eventually([&] {
    before = device_->draws.size();
    app.run_frame();
    match_draws = draws_in("main", before);
    return app.match.views.view && app.match.views.view->t > 0.5 && app.client.audio->effect_players() > 0;
  }));
  EXPECT_TRUE(app.match.running);
  EXPECT_GT(match_draws, 10u);
  EXPECT_GT(app.client.meshes->counters().instances, 0u);
  EXPECT_GT(draws_in("ui", before), 0u);
  EXPECT_FALSE(app.menus.hud.buttons.empty());
  std::vector<float> samples(8192);
  std::size_t written = app.client.audio->render(samples);
  EXPECT_GT(written, 0u);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 1e-4F; }))
      << "the countdown is silent";
}

// The encyclopedia's slingshot pages: the showcase pass after the interface
// draws the table end and the skinned child, and its report counts them.
TEST_F(HeadlessClient, TheSlingshotPagesShowTheSkinnedChild) {
  App& app = *app_;
  for (const char* word : {"LibraryOpen", "LibraryEntry(15)"})
    app.push_command(SimCommand::Ui{*data::parse_ui_action(word)}, OrderSource::System);
  const std::pair<const char*, const char*> pages[] = {{"LibraryEntry(15)", "Child(true)"},
                                                       {"LibraryEntry(18)", "Child(false)"}};
  for (const auto& [entry, model] : pages) {
    app.push_command(SimCommand::Ui{*data::parse_ui_action(entry)}, OrderSource::System);
    std::size_t before = device_->draws.size();
    app.run_frame();
    std::size_t skinned = 0, shown = 0;
    for (std::size_t i = before; i < device_->draws.size(); ++i) {
      if (device_->draws[i].pass != "настоящая-модель-библиотеки") continue;
      ++shown;
      if (device_->draws[i].pipeline == "анатомический-персонаж") ++skinned;
    }
    ASSERT_TRUE(app.client.showcase_report) << entry;
    const std::string& report = *app.client.showcase_report;
    EXPECT_NE(report.find(std::string(R"("model":")") + model + '"'), std::string::npos) << report;
    EXPECT_EQ(skinned, app.client.scene->children.renderer->draws_per_figure()) << entry;
    EXPECT_NE(report.find(R"("draw_calls":)" + std::to_string(shown) + ","), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace pel::app
