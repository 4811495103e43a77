#pragma once
// The 3D world is drawn at a resolution chosen by the quality level into its
// own colour and depth targets, then scaled up onto the frame's output with
// one full-screen triangle before the interface is drawn at full resolution.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "render/gpu_device.hpp"

namespace pel::render {

class GpuContext;

// The 3D size for a surface of width x height at an effective quality: each
// side times the quality scale, rounded half away from zero, at least 1.
std::array<std::uint32_t, 2> world_target_size(std::uint32_t width, std::uint32_t height, std::uint8_t quality);

// What a picture of the still room depends on. The light eases every frame
// by amounts far below a colour step, so it counts as changed only past
// STILL_LIGHT_TOLERANCE in some component; everything else must be equal.
struct StillLayerKey {
  std::array<float, 16> view_proj{};
  std::array<float, 3> eye{};
  std::array<float, 16> light{};
  std::uint64_t room_revision = 0;
  Handle carpet = 0;
  bool far_view = false;
};
inline constexpr float STILL_LIGHT_TOLERANCE = 1.0f / 1024.0f;
// Whether a picture drawn for `drawn` still shows `now`; NaN anywhere never matches.
bool still_layer_matches(const StillLayerKey& drawn, const StillLayerKey& now);

// How a picture drawn for one orthographic camera shows for another that
// only zoomed and panned: clip x and y scaled and offset, every depth moved
// by the same amount.
struct StillShift {
  std::array<float, 2> scale{1, 1};
  std::array<float, 2> offset{0, 0};
  float depth = 0;
};
// The shift from `drawn` to `now` when everything but the camera's zoom and
// pan is the same, the new view lies inside the old picture and enlarges it
// at most MAX_STILL_ENLARGEMENT times; none otherwise (turned, perspective,
// zoomed out past the picture's edge, NaN).
std::optional<StillShift> still_shift(const StillLayerKey& drawn, const StillLayerKey& now);
// More than the camera's whole range of zoom: a zoom in always has a stand-in
// (blurred while it moves), drawn again in bands as the camera settles.
inline constexpr float MAX_STILL_ENLARGEMENT = 12.0f;

// How far, in pixels of a width x height target, any point on screen moves
// from the orthographic view `from` to `to` that only zoomed and panned;
// infinity for any other change.
float view_step_pixels(const std::array<float, 16>& from, const std::array<float, 16>& to, std::uint32_t width,
                       std::uint32_t height);
// A frame moving the view less than this counts as settled for the bands,
// and the bands go on while the view stays this near their first one.
inline constexpr float STILL_SETTLED_PIXELS = 0.35f;
inline constexpr float STILL_DRIFT_PIXELS = 1.0f;

// Rows of the still picture drawn a frame when it is drawn again behind one
// that stands in for it: a whole room at once costs several frames' work.
inline constexpr std::uint32_t STILL_BAND_ROWS = 32;
// Rows a frame behind a stand-in enlarged more than STILL_BLURRED_ENLARGEMENT.
inline constexpr std::uint32_t STILL_CATCH_UP_ROWS = 64;
inline constexpr float STILL_BLURRED_ENLARGEMENT = 2.0f;

class WorldTarget {
 public:
  WorldTarget(GpuContext& gpu, std::uint8_t quality);
  ~WorldTarget();
  WorldTarget(const WorldTarget&) = delete;
  WorldTarget& operator=(const WorldTarget&) = delete;

  // Follows the surface size and the frame's quality; rebuilds the targets
  // only when the 3D size changes, and then returns true (the glass backdrop
  // must follow).
  bool resize(GpuContext& gpu, std::uint8_t quality);
  // The pass "3D-в-родное-разрешение": `source` (normally `colour`) scaled
  // onto the whole of `output`, cleared to black first.
  void compose(GpuContext& gpu, Handle output, Handle source) const;
  // {"width":..,"height":..,"scale":..}; scale null when not finite.
  std::string report_json() const;

  // Begins the "main" pass into the 3D target: black and depth 1, or, with
  // `from_still`, the still layer's colour and depth copied in first (or,
  // while the camera moves, drawn in moved: see begin_still_pass).
  void begin_main_pass(GpuContext& gpu, bool from_still = false) const;

  // The still layer: a second colour and depth pair of the same size where
  // the still room is drawn only when `key` no longer matches what it holds.
  // Returns true when it must be drawn now and has begun its pass
  // ("комната", black, depth 1); the caller draws and ends the pass.
  // While the camera zooms and pans from one frame to the next (the opening
  // flight, a drag, a zoom in to the closest view) the picture is not drawn
  // again but moved with it, a pass over the screen instead of the whole
  // room. Once the camera (nearly) rests, or when only the light, the carpet
  // or the room's far or near parts changed, the new picture is drawn over
  // the held one in place, a band of STILL_BAND_ROWS rows a frame
  // (STILL_CATCH_UP_ROWS behind a blurred one; the pass begun is scissored
  // to the band and clears only it), from the bottom up; a held picture
  // that was moved is first set down as the camera shows it. Until its last
  // band the picture matches no key (its rows are of two). Only a first
  // picture, another arena, view or size, or a camera beyond the picture
  // draw it whole.
  bool begin_still_pass(GpuContext& gpu, const StillLayerKey& key);
  std::uint64_t still_redraws = 0;  // pictures completed
  std::uint64_t still_moves = 0;    // frames shown from a moved picture
  std::uint64_t still_bands = 0;    // bands drawn behind a stand-in
  std::uint64_t still_passes = 0;   // passes over the still layer: pictures, bands, set-downs, the warm-up

  Handle colour = 0;  // "3D-поле"
  Handle depth = 0;   // "глубина-3D"
  Handle target = 0;
  Handle still_colour = 0;
  Handle still_depth = 0;
  Handle still_target = 0;
  Handle sampler = 0;  // "мягкое-масштабирование"
  Handle pipeline = 0;
  Handle shift_pipeline = 0;
  Handle shift_buffer = 0;
  Handle depth_sampler = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
  std::uint64_t rebuilds = 0;

 private:
  void make_targets(GpuContext& gpu, std::uint32_t w, std::uint32_t h);
  // The moved picture's program (and the driver's own for a band's clear)
  // linked and compiled for the driver's state in the frame after the first
  // whole picture, not in that slow first frame itself: their first use, as
  // the opening flight starts or as its bands begin, would otherwise stall
  // the GL thread.
  void warm_shift(GpuDevice& d);
  bool shift_warmed_ = false;
  GpuDevice* device_ = nullptr;
  // The held picture moved by `shift` drawn into the 3D target, over black
  // and depth 1 (the pass is left open); with a scissor, only its rectangle
  // is cleared and drawn.
  void begin_moved_pass(GpuDevice& d, const StillShift& shift, const char* label,
                        std::optional<Viewport> scissor = std::nullopt) const;
  std::optional<StillLayerKey> still_key_;
  // The picture the bands draw, and the view of its first band.
  std::optional<StillLayerKey> next_key_;
  std::array<float, 16> next_first_view_{};
  std::uint32_t next_row_ = 0;
  // Some rows of the held picture are drawn for next_key_ already.
  bool mixed_ = false;
  // The bands are STILL_CATCH_UP_ROWS high.
  bool catch_up_ = false;
  // The camera of the last frame, and how this frame moves the picture.
  std::optional<std::array<float, 16>> last_view_proj_;
  std::optional<StillShift> shift_;
};

// The colour a campaign screen covering the whole surface starts from.
inline constexpr std::array<float, 4> CAMPAIGN_CLEAR{0.007f, 0.018f, 0.027f, 1.0f};

// Begins the "ui" pass on `output` with the viewport and scissor on the play
// area (play_x, 0, play_width, surface height): it loads the composed image,
// or, when `campaign_clear` (no 3D this frame), clears to CAMPAIGN_CLEAR.
void begin_ui_pass(GpuContext& gpu, Handle output, std::uint32_t play_x, std::uint32_t play_width,
                   bool campaign_clear);

}  // namespace pel::render
