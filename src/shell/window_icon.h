// The windows' icon: the application mark of the interface's favicon.svg, drawn at 32 x 32
// pixels on transparency.
//
// Thread safety: window_icon_pixels may run on any thread; window_icon_pixbuf on any thread
// too (it only builds an image).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace pindor::shell {

inline constexpr int kWindowIconSize = 32;

// The SVG drawing rasterised to kWindowIconSize² RGBA pixels, rows from the top (4,096
// bytes); empty when the drawing cannot be read (no SVG loader, not an SVG).
std::vector<uint8_t> window_icon_pixels(std::string_view svg);

// A new image over a copy of `pixels` (as window_icon_pixels gives them); null when they are
// not a whole icon. The caller unrefs it.
GdkPixbuf* window_icon_pixbuf(const std::vector<uint8_t>& pixels);

}  // namespace pindor::shell
