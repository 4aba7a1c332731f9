/*
 * Rasterises an SVG through a gdk-pixbuf loader into tightly packed 32 x 32 RGBA bytes, and
 * rebuilds an image from such bytes, so the output of the first function is exactly what the
 * second accepts.
 */
#include "shell/window_icon.h"

#include <cstring>

namespace pindor::shell {

std::vector<uint8_t> window_icon_pixels(std::string_view svg) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return {};
  gdk_pixbuf_loader_set_size(loader, kWindowIconSize, kWindowIconSize);
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()),
                                            svg.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* drawn = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::vector<uint8_t> pixels;
  // The loader may not honour the requested size, and any other size gives an empty result.
  if (drawn && gdk_pixbuf_get_width(drawn) == kWindowIconSize &&
      gdk_pixbuf_get_height(drawn) == kWindowIconSize) {
    // Always four channels, whatever the loader chose.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(drawn, FALSE, 0, 0, 0);
    // The rowstride can exceed 128 bytes because of padding, so the rows are copied one at a time
    // into 32 × 128 = 4,096 packed bytes.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* data = gdk_pixbuf_read_pixels(rgba);
    const size_t row = static_cast<size_t>(kWindowIconSize) * 4;
    pixels.resize(row * kWindowIconSize);
    for (int y = 0; y < kWindowIconSize; ++y) {
      std::memcpy(pixels.data() + row * y, data + static_cast<size_t>(stride) * y, row);
    }
    g_object_unref(rgba);
  }
  if (!read) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return pixels;
}

GdkPixbuf* window_icon_pixbuf(const std::vector<uint8_t>& pixels) {
  const size_t row = static_cast<size_t>(kWindowIconSize) * 4;
  // Any size other than 4,096 bytes is rejected.
  if (pixels.size() != row * kWindowIconSize) return nullptr;
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  // The rowstride is 128 because the rows are packed; alpha is TRUE because there are four
  // channels.
  GdkPixbuf* image = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                               kWindowIconSize, static_cast<int>(row));
  g_bytes_unref(bytes);
  return image;
}

}  // namespace pindor::shell
