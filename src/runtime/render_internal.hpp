#pragma once
// What the renderers share: files written whole or not at all, and the pictures of image runs.
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "output/page.hpp"

namespace kapor::runtime::detail {

[[noreturn]] void writeError(const std::string& path, const std::string& reason);

// A file written under a temporary name and renamed over the final one only when complete,
// so a failed render never leaves a half-written file behind. A file written as a report's
// pages finish is published early instead: from then on it stands at its name while it grows,
// and a failure removes it (the file that stood there before is gone already).
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  const std::string& path() const { return path_; }
  // False after the first failure; failure() then gives its reason.
  bool write(const void* data, std::size_t length);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  int error() const { return errno_; }
  [[noreturn]] void fail(const std::string& fallbackReason) const;
  // What is written so far goes to the file (readers see it); throws naming the file.
  void flush();
  // Flushes and puts the file at its name now; later writes go on into it. Once only.
  void publish();
  bool published() const { return published_; }
  // Flushes, syncs and renames; throws naming the file on failure.
  void commit();

 private:
  std::string path_;
  WriteTarget target_;
  static constexpr std::size_t kBuffer = 1 << 16;
  std::unique_ptr<char[]> buffer_;  // the stream's, freed after the stream is closed
  std::FILE* file_ = nullptr;
  int errno_ = 0;
  bool committed_ = false;
  bool published_ = false;
  // The published file, so that a failure removes it only while it is still ours.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// An image run's picture as 8-bit RGB rows and, when not opaque, its alpha: the file's (PNG,
// or JPEG when built with gdk-pixbuf), else the built-in logo, as a missing file shows it.
// The built-in logo comes packed at build time: its rows already Flate-compressed at
// kImageLevel (packedRgb, packedAlpha) and rgb and alpha empty.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;
  std::string alpha;  // empty when every pixel is opaque
  std::string_view packedRgb, packedAlpha;
  bool hasAlpha() const { return !alpha.empty() || !packedAlpha.empty(); }
};
Pixels imagePixels(const std::string& path);
// The rows of packed pixels into rgb and alpha, for writers that embed rows of their own;
// throws std::runtime_error when they do not inflate to the picture's size.
void unpack(Pixels& p);

// Pages [first, last) drawn through cairo's PDF surface, as PDFs were written before the
// direct writer; bench/page_bench measures the writers against each other with it.
void renderCairoPdf(const Document& doc, const std::string& path, std::size_t first,
                    std::size_t last);

}  // namespace kapor::runtime::detail
