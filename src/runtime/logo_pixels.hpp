#pragma once
// What the PDF writer embeds of a picture, shared with the build step that packs the built-in
// logo (pack_logo.cpp): the same rows and the same Flate level give the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace kapor::runtime::detail {

// Pictures: the logo's pixels take five times as long at the best level, for a tenth less.
constexpr int kImageLevel = Z_DEFAULT_COMPRESSION;

// 8-bit RGB rows and, when not opaque, the alpha of cairo's image rows (native 32-bit pixels,
// colour premultiplied by alpha when `alpha`).
inline void unpremultipliedRows(const unsigned char* data, int width, int height, int stride,
                                bool alpha, std::string& rgb, std::string& mask) {
  rgb.clear();
  mask.clear();
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  std::string a;
  a.reserve(static_cast<std::size_t>(width) * height);
  bool opaque = true;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = row[x];
      const unsigned av = alpha ? v >> 24 : 255;
      auto un = [av](unsigned c) {
        return static_cast<char>(av == 0 ? 0 : std::min(255u, (c * 255 + av / 2) / av));
      };
      rgb += un((v >> 16) & 0xFF);
      rgb += un((v >> 8) & 0xFF);
      rgb += un(v & 0xFF);
      a += static_cast<char>(av);
      opaque = opaque && av == 255;
    }
  }
  if (!opaque) mask = std::move(a);
}

}  // namespace kapor::runtime::detail
