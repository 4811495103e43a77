#pragma once
// The encyclopedia showcase's subject in the battlefield's own models and
// part rules, so a model on its stand looks and moves as in a match: the box
// the framing fits, the draws of one frame, and the whole showcase pass on
// the GPU with its report.
#include <cstdint>
#include <optional>
#include <string>

#include "render/showcase.hpp"
#include "scene/scene.hpp"

namespace pel::render {
class GpuContext;
}

namespace pel::scene {

// The box of a prepared model: every part's vertex box through the part's
// matrix, merged. An empty model gives infinite extents.
render::ShowcaseBox model_bounds(const SceneModel& model);

// The box the showcase frames for a subject. Towers and branches take the
// level-3 size whatever level is shown, so the framing holds while the level
// changes. A payload outside its table stops the program.
render::ShowcaseBox showcase_bounds(const Scene& scene, const render::ShowcaseSubject& subject, std::uint8_t level);

// Records the subject's parts at `level`, animated at time t, one instance
// per part from slot 0; returns the slots used.
std::uint64_t draw_showcase_subject(Scene& scene, MeshSink& sink, const render::ShowcaseSubject& subject,
                                    std::uint8_t level, float t);

// What the state documents keep of a showcase frame.
struct ShowcaseReport {
  std::string model;
  std::uint64_t draw_calls = 0;
  std::uint64_t triangles = 0;
  float view_half_height = 0;
  std::array<float, 4> viewport{};
  float time = 0;
  // {"model":..,"draw_calls":..,"triangles":..,"view_half_height":..,"viewport":[x,y,w,h],"time":..}
  std::string json() const;
};

// The showcase pass of a frame, after the interface pass: frames the
// subject, draws it into the preview (the child subject with the skinned
// child in the children's slot 2) and reports, the child's draws and
// triangles included; none when the frame went into the window, which has
// no depth of ours.
std::optional<ShowcaseReport> render_showcase(render::Showcase& showcase, render::GpuContext& gpu, Scene& scene,
                                              const render::ShowcaseSubject& subject, const render::ShowcaseView& view,
                                              const render::PlayRect& play);

}  // namespace pel::scene
