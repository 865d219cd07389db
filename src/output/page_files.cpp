/*
 * Numbers finished page metafiles and copies page images to consecutive names with a list beside
 * them. Both jobs read a file whole into a string and end in writeWhole, which commits its
 * replacement only after every byte is written and the file closed. Numbering edits the bytes:
 * records built by libuemf pass through take and go in just before the EOF record, then the
 * header's size, object count and largest record are brought into line. Copying removes the old
 * list first and writes the new one last, after the pages it names.
 */
#include "output/page_files.hpp"

#include "base/files.hpp"

#include <uwmf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace kapor::runtime {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw OutputError("no se pudo escribir " + path + ": " + why);
}

// Little-endian, built from the highest byte down: bytes 01 02 00 00 give 0x0201. The cast to
// unsigned char keeps bytes above 0x7F from being sign-extended.
std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// What libuemf allocates for its caller to free.
struct Free {
  // The one place that frees by hand: libuemf allocates with malloc.
  void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};

// Takes a record built by libuemf into bytes.
std::string take(char* built) {
  const std::unique_ptr<char, Free> rec(built);
  if (!rec) throw OutputError("no se pudo armar un registro del metarchivo");
  // A metafile record opens with its own length in 16-bit words, so a length of 5 means 10 bytes
  // to copy. The copy is made before rec frees the original.
  return std::string(rec.get(), static_cast<std::size_t>(get32(std::string(rec.get(), 4), 0)) * 2);
}

// Writes next to the file and renames, so a failed write never leaves a half file in place.
void writeWhole(const std::string& path, const std::string& bytes) {
  const WriteTarget t = replacingTarget(path);
  const int fd = openTarget(t);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) {
    // Saved before close and discardTarget, which may change errno.
    const int e = errno;
    if (fd >= 0) {  // a name we could not create is not ours to remove
      ::close(fd);
      discardTarget(t);
    }
    fail(path, std::strerror(e));
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The call stands before && so that it runs even after a short write; fclose below has to run
  // too, to release the descriptor.
  ok = std::fflush(f) == 0 && ok;
  int e = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!e) e = errno;
  if (ok) e = commitTarget(t);
  if (!ok || e != 0) {
    discardTarget(t);
    fail(path, std::strerror(e ? e : EIO));
  }
}

constexpr std::size_t kPlaceable = 22;
constexpr std::size_t kHeader = 18;

}  // namespace

std::string pageFileName(const std::string& base, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return base + digits + ".wmf";
}

void markPageNumber(const std::string& path, int count, int number) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OutputError("no se pudo leer " + path + ": " + std::strerror(errno));
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  auto bad = [&](const char* why) {
    return OutputError("no se pudo marcar el número de página en " + path + ": " + why);
  };
  // The least the file can hold is 22 + 18 + 6 = 46 bytes: both headers and the EOF record.
  // Testing the size first keeps the fixed offsets below inside the string.
  if (b.size() < kPlaceable + kHeader + 6 || get32(b, 0) != 0x9AC6CDD7u)
    throw bad("no es un metarchivo colocable");
  const std::size_t h = kPlaceable;
  const std::size_t eof = b.size() - 6;
  if (get32(b, eof) != 3 || get16(b, eof + 4) != 0) throw bad("no termina en EOF");

  // Bottom right of the paper, a third of an inch inside the margins.
  const int right = static_cast<std::int16_t>(get16(b, 10));
  const int bottom = static_cast<std::int16_t>(get16(b, 12));
  const int inch = get16(b, 14) ? get16(b, 14) : 1440;
  const std::uint16_t fontIndex = get16(b, h + 10);  // objects are never deleted: next slot
  char face[] = "Arial";
  // With 1000 units to the inch the height is -111, about 8 points; a negative height asks for
  // character height rather than cell height.
  const std::unique_ptr<U_FONT, Free> font(
      U_FONT_set(static_cast<std::int16_t>(-inch / 9), 0, 0, 0, U_FW_NORMAL, 0, 0, 0,
                 U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                 U_VARIABLE_PITCH | U_FF_SWISS, face));
  if (!font) throw bad("sin memoria");
  std::string add = take(U_WMRCREATEFONTINDIRECT_set(font.get()));
  add += take(U_WMRSELECTOBJECT_set(fontIndex));
  add += take(U_WMRSETTEXTCOLOR_set(U_RGB(0, 0, 0)));
  add += take(U_WMRSETTEXTALIGN_set(U_TA_RIGHT | U_TA_TOP));
  std::string text = std::to_string(number) + "/" + std::to_string(count);
  // Right alignment makes the point the text's top right corner: on 8500 by 11000 paper at 1000
  // units to the inch it is (8167, 10667).
  add += take(U_WMRTEXTOUT_set(
      point16_set(static_cast<std::int16_t>(right - inch / 3),
                  static_cast<std::int16_t>(bottom - inch / 3)),
      text.data()));

  // The header states the largest record in words, which a player may use to size a buffer, so the
  // added records have to be counted in.
  std::uint32_t largest = get32(b, h + 12);
  for (std::size_t at = 0; at < add.size();) {
    std::uint32_t words = get32(add, at);
    largest = std::max(largest, words);
    at += static_cast<std::size_t>(words) * 2;
  }
  b.insert(eof, add);
  // The size field counts words from the standard header on, without the 22 placeable bytes. Those
  // stay untouched, so their checksum still holds.
  put32(b, h + 6, static_cast<std::uint32_t>((b.size() - kPlaceable) / 2));
  put16(b, h + 10, static_cast<std::uint16_t>(fontIndex + 1));
  put32(b, h + 12, largest);
  writeWhole(path, b);
}

std::vector<std::string> writePageFiles(const std::vector<std::string>& images,
                                        const std::string& base, const std::string& geometryLine) {
  const std::string list = base + ".wsy";
  // A list from an earlier run would claim pages this run may not write.
  std::error_code ec;
  std::filesystem::remove(list, ec);
  std::vector<std::string> names;
  for (const auto& image : images) {
    std::ifstream in(image, std::ios::binary);
    if (!in) continue;  // unreadable: skipped
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) continue;
    std::string name = pageFileName(base, static_cast<int>(names.size()) + 1);
    writeWhole(name, bytes);
    names.push_back(name);
  }
  if (names.empty()) return names;
  std::string text = geometryLine + "\n";
  for (const auto& n : names) text += n + "\n";
  writeWhole(list, text);
  return names;
}

}  // namespace kapor::runtime
