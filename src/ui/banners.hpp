#pragma once
// Panels over the play area that are no screen of their own: a networked
// match's banner and the notice that the progress could not be saved.
#include <cstdint>
#include <span>

#include "render/flat_batch.hpp"

namespace pel::ui {

enum class SessionBanner : std::uint8_t { Reconnecting, PeerPaused };

// The banner under the top bar, its text fitted in the middle; `s` is the
// layout's unit, the play area W x H.
void draw_session_banner(render::FlatBatch& batch, SessionBanner banner, float s, float W, float H);

// The failed-save notice, under the lowest cut-out that reaches the top of
// the play area.
void draw_save_failed_panel(render::FlatBatch& batch, std::span<const render::PixelRect> cutouts, float s, float W,
                            float H);

}  // namespace pel::ui
