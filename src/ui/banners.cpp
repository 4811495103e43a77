/*
 * Draws two notices in the play area's pixels, each length a multiple of the layout unit `s`. The
 * session banner is a fixed panel below the top bar. The save-failure panel is pushed down past
 * screen cut-outs so its text stays visible. Both texts are translated only when drawn.
 */
#include "ui/banners.hpp"

#include <algorithm>
#include <string_view>

#include "data/localization.hpp"
#include "render/text.hpp"
#include "ui/localization.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

namespace {

using data::ui_text::operator""_ru;

constexpr std::string_view RECONNECTING_TEXT = "Восстанавливаем связь. Бой подождёт."_ru;
constexpr std::string_view PEER_PAUSED_TEXT = "Друг открыл меню. Матч на паузе."_ru;
constexpr std::string_view SAVE_FAILED_TEXT = "Не удалось сохранить прогресс. Проверьте свободное место."_ru;
constexpr render::Rgba BANNER_COLOUR{0.04F, 0.13F, 0.18F, 0.92F};
constexpr render::Rgba BANNER_TEXT_COLOUR{1.0F, 0.85F, 0.45F, 1.0F};

}  // namespace

void draw_session_banner(render::FlatBatch& batch, SessionBanner banner, float s, float W, float H) {
  // Any banner other than Reconnecting shows the paused text.
  std::string_view text = banner == SessionBanner::Reconnecting ? RECONNECTING_TEXT : PEER_PAUSED_TEXT;
  batch.panel(24 * s, 110 * s, W - 48 * s, 64 * s, 16 * s, W, H, BANNER_COLOUR);
  fitted(batch, translate(text), 2 * s, {36 * s, 122 * s, W - 72 * s, 40 * s}, W, H, BANNER_TEXT_COLOUR);
}

void draw_save_failed_panel(render::FlatBatch& batch, std::span<const render::PixelRect> cutouts, float s, float W,
                            float H) {
  float top = 8 * s;
  // A cut-out starting above the panel's lower edge pushes the panel to 4s below that cut-out;
  // with s = 1, a cut-out at y 0 and height 30 moves the top from 8 to 34.
  for (const render::PixelRect& r : cutouts) {
    if (r.y < top + 58 * s) top = std::max(top, r.y + r.h + 4 * s);
  }
  float x = 12 * s;
  batch.panel(x, top, W - 2 * x, 58 * s, 28 * s, W, H, PANEL);
  fitted(batch, translate(SAVE_FAILED_TEXT), 2 * s, {x + 20 * s, top + 9 * s, W - 2 * x - 40 * s, 40 * s}, W, H,
              BANNER_TEXT_COLOUR);
}

}  // namespace pel::ui
