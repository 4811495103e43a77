#pragma once
// The lobby screens, through which two players meet before a networked
// match: online through the relay (Online, OnlineCode, OnlineRooms) and on
// two nearby devices (Bluetooth, Devices). They draw on the framed layout of
// the menu screens and push the lobby's actions; they never talk to the link.
#include <string>
#include <string_view>

#include "render/flat_batch.hpp"
#include "ui/form_column.hpp"
#include "ui/hud.hpp"
#include "ui/menu_pages.hpp"

namespace pel::ui {

// The title row of an online screen across the content box's top: the
// cancel cross and the screen's title.
void draw_online_title(ButtonList& list, render::FlatBatch& batch, MenuScreen screen, const PixelRect& content,
                       float W, float H);
// A lobby screen's body, into the scrolling column.
void draw_lobby_body(Hud& hud, FormColumn& col, const MenuState& state, float W, float H);
// The label of an online screen's bottom button.
std::string_view online_bottom_label(const LobbyState& lobby);

// The six places of a typed room code: its digits, then em dashes, one
// space apart.
std::string code_places(std::string_view entry);

}  // namespace pel::ui
