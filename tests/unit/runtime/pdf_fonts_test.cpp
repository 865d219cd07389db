#include "runtime/pdf_fonts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kapor::runtime::pdf {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// As the cache writes a file's time and size.
std::string stampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
         std::to_string(st.st_size);
}

class FontMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_fonts_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir_);
  }
  fs::path cache() const { return dir_ / "kapor" / "font-matches"; }
  fs::path dir_;
  std::optional<std::string> saved_;
};

// The faces come from the cache only while what fontconfig's choice depended on is as it
// was; the cache is read (a face it names is taken) and the fallbacks of a face it chose
// are fontconfig's.
TEST_F(FontMatches, TheCacheChoosesOnlyWhileWhatItDependsOnIsAsItWas) {
  const FontSpec mono{}, arial{"Arial", 10};
  std::string monoFile, arialFile, snowFile;
  {
    FaceSet fresh;
    const int m = fresh.primary(mono), a = fresh.primary(arial);
    ASSERT_GE(m, 0);
    ASSERT_GE(a, 0);
    monoFile = fresh.face(m).file;
    arialFile = fresh.face(a).file;
    const int snow = fresh.fallback(a, U'\u2603');
    ASSERT_NE(snow, a) << "the test wants a character the Arial face lacks";
    snowFile = fresh.face(snow).file;
  }
  ASSERT_NE(monoFile, arialFile);
  const std::string written = slurp(cache());
  EXPECT_NE(written.find("\t" + monoFile + "\n"), std::string::npos) << written;
  ASSERT_NE(written.find("\npath\t"), std::string::npos) << written;

  {
    FaceSet cached;
    const int a = cached.primary(arial);
    ASSERT_GE(a, 0);
    EXPECT_EQ(cached.face(a).file, arialFile);
    EXPECT_EQ(cached.face(cached.fallback(a, U'\u2603')).file, snowFile);
  }

  // An entry that names another face is taken while everything else holds...
  const auto withMono = [&](const std::string& file, const std::string& stamp) {
    const std::string head = "match\tDejaVu Sans Mono\t0\t0\t0\t";
    const std::size_t at = written.find(head);
    EXPECT_NE(at, std::string::npos) << written;
    if (at == std::string::npos) return written;
    const std::size_t end = written.find('\n', at);
    return written.substr(0, at) + head + stamp + "\t" + file + written.substr(end);
  };
  const std::string swapped = withMono(arialFile, stampOf(arialFile));
  put(cache(), swapped);
  {
    FaceSet cached;
    EXPECT_EQ(cached.face(cached.primary(mono)).file, arialFile) << "the cache was not read";
  }
  // ...and not when a folder or file it depended on changed, nor when the face did, nor when
  // another fontconfig would be loaded (its file changed, or the loader looks elsewhere).
  std::string movedFolder = swapped;
  const std::size_t path = movedFolder.find("\npath\t");
  movedFolder.replace(path, movedFolder.find('\t', path + 6) - path, "\npath\t1.5:7");
  const std::size_t lib = swapped.find("\nfontconfig\t");
  ASSERT_NE(lib, std::string::npos) << swapped;
  const std::string libFile = swapped.substr(lib + 12, swapped.find('\t', lib + 12) - (lib + 12));
  std::string newLibrary = swapped;
  const std::size_t libStamp = newLibrary.find("\t" + libFile + "\n", lib + 12);
  ASSERT_NE(libStamp, std::string::npos) << "the library file is not stamped: " << swapped;
  const std::size_t stampAt = newLibrary.rfind("\npath\t", libStamp) + 6;
  newLibrary.replace(stampAt, libStamp - stampAt, "1.5:7");
  std::string otherLoaderPath = swapped;
  otherLoaderPath.insert(lib + 12 + libFile.size() + 1, "/opt/otra");
  for (const std::string& stale :
       {movedFolder, withMono(arialFile, "1.5:7"), newLibrary, otherLoaderPath}) {
    put(cache(), stale);
    FaceSet asked;
    EXPECT_EQ(asked.face(asked.primary(mono)).file, monoFile) << stale;
  }
  // A file that is not the cache's is no cache.
  put(cache(), "match\tDejaVu Sans Mono\t0\t0\t0\t" + stampOf(arialFile) + "\t" + arialFile + "\n");
  FaceSet asked;
  EXPECT_EQ(asked.face(asked.primary(mono)).file, monoFile);
}

// The files kept beside the font matches: what they hold is what would be made again, and a
// file that is damaged, stale or made for other glyphs or another packer is made again.
class KeptFonts : public FontMatches {
 protected:
  static std::vector<fs::path> files(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
  }
  // Replaces the first `from` after `after` in a file.
  static void edit(const fs::path& p, const std::string& after, const std::string& from,
                   const std::string& to) {
    std::string text = slurp(p);
    const std::size_t at = text.find(from, text.find(after));
    ASSERT_NE(at, std::string::npos) << from << " not in " << text;
    text.replace(at, from.size(), to);
    put(p, text);
  }
};

TEST_F(KeptFonts, ASubsetIsTakenOnlyWhileItIsWholeAndWhatItCameFromIsAsItWas) {
  FaceSet faces;
  const int a = faces.primary(FontSpec{"Arial", 10});
  ASSERT_GE(a, 0);
  const Face& f = faces.face(a);
  std::vector<bool> used(f.glyphCount, false);
  for (char c : std::string_view(" 0123")) used[f.plain[static_cast<unsigned char>(c)]] = true;
  std::vector<bool> other = used;
  other[f.plain[static_cast<unsigned char>('9')]] = true;
  int packed = 0;
  const auto pack = [&](const std::string& s) {
    ++packed;
    return "packed:" + std::to_string(s.size()) + ":" + s.substr(0, 16);
  };
  const FontFile made = embeddedFont(f, used, "test 1", pack);
  ASSERT_EQ(packed, 1);
  EXPECT_EQ(made.length, subsetFont(f, used).size());
  const auto kept = files(dir_ / "kapor" / "subsets");
  ASSERT_EQ(kept.size(), 1u);

  const auto again = [&](const std::vector<bool>& glyphs, std::string_view packer) {
    const int before = packed;
    const FontFile f2 = embeddedFont(f, glyphs, packer, pack);
    return std::pair{packed - before, f2};
  };
  auto [calls, taken] = again(used, "test 1");
  EXPECT_EQ(calls, 0) << "the kept subset was not taken";
  EXPECT_EQ(taken.packed, made.packed);
  EXPECT_EQ(taken.length, made.length);
  EXPECT_EQ(taken.box, made.box);
  EXPECT_LT(made.box[0], made.box[2]);
  // Other glyphs or another packer are another subset.
  EXPECT_EQ(again(other, "test 1").first, 1);
  EXPECT_EQ(again(used, "test 2").first, 1);

  // Damaged bytes, a face or library that changed since, a file cut short: made again, and
  // what is made is what was made the first time.
  const std::string whole = slurp(kept[0]);
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> damages = {
      {"data\t", {"packed:", "Packed:"}},
      {"path\t", {"path\t", "path\t1.5:7"}},
      {"\nenv\t", {"env\t", "env\t/opt/otra"}},
      {"glyphs\t", {",", ";"}},
  };
  for (const auto& [after, change] : damages) {
    put(kept[0], whole);
    edit(kept[0], after, change.first, change.second);
    auto [n, f2] = again(used, "test 1");
    EXPECT_EQ(n, 1) << "taken after " << change.first << " -> " << change.second;
    EXPECT_EQ(f2.packed, made.packed);
  }
  put(kept[0], whole.substr(0, whole.size() - 3));
  EXPECT_EQ(again(used, "test 1").first, 1);
  EXPECT_EQ(again(used, "test 1").first, 0) << "made again, it is kept again";
}

// What the writer takes of a face, as a text to compare.
std::string describe(const Face& f) {
  std::string d = f.psName + ' ' + std::to_string(f.upem) + ' ' + std::to_string(f.glyphCount);
  for (double v : {f.ascender, f.descender, f.underlineOffset, f.underlineSize, f.capHeight,
                   f.italicAngle})
    d += ' ' + std::to_string(v);
  d += f.fixedPitch ? " fixed" : " proportional";
  for (std::int32_t a : f.advances) d += ' ' + std::to_string(a);
  for (char32_t c : f.characterOf) d += ' ' + std::to_string(c);
  for (const auto* t : {&f.plain, &f.nominal})
    for (std::uint32_t g : *t) d += ' ' + std::to_string(g);
  return d;
}

// A kept file with another body, its size and check made to match.
std::string withBody(const std::string& file, const std::string& body) {
  const std::size_t data = file.find("\ndata\t");
  EXPECT_NE(data, std::string::npos) << file;
  char line[64];
  std::snprintf(line, sizeof line, "\ndata\t%zu\t%lx\n", body.size(),
                crc32(0, reinterpret_cast<const unsigned char*>(body.data()),
                      static_cast<unsigned>(body.size())));
  return file.substr(0, data) + line + body;
}

std::string bodyOf(const std::string& file) {
  const std::size_t data = file.find("\ndata\t");
  return file.substr(file.find('\n', data + 1) + 1);
}

TEST_F(KeptFonts, AFaceAndItsLayoutsAreTakenAsHarfBuzzMadeThemWhileTheirFilesAreWhole) {
  const FontSpec mono{}, arial{"Arial", 10};
  const std::string text = "Industrias Andinas AVAT Wa";
  std::string monoMade, arialMade;
  std::vector<ShapedGlyph> laidOut;
  {
    FaceSet faces;
    monoMade = describe(faces.face(faces.primary(mono)));
    const int a = faces.primary(arial);
    arialMade = describe(faces.face(a));
    Shaper shaper(faces);
    const Shaped& s = shaper.shape(a, text);
    ASSERT_EQ(s.segments.size(), 1u);
    laidOut = s.segments[0].glyphs;
    // Kerned: the layout is HarfBuzz's, not the glyphs side by side.
    bool kerned = false;
    for (const ShapedGlyph& g : laidOut) kerned = kerned || g.advance != faces.face(a).advances[g.gid];
    EXPECT_TRUE(kerned);
    faces.keepLayouts();
  }
  const auto kept = files(dir_ / "kapor" / "faces");
  const auto layouts = files(dir_ / "kapor" / "layouts");
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_EQ(layouts.size(), 1u);
  const auto check = [&](const std::string& why) {
    FaceSet faces;
    EXPECT_EQ(describe(faces.face(faces.primary(mono))), monoMade) << why;
    const int a = faces.primary(arial);
    EXPECT_EQ(describe(faces.face(a)), arialMade) << why;
    Shaper shaper(faces);
    const Shaped& s = shaper.shape(a, text);
    ASSERT_EQ(s.segments.size(), 1u) << why;
    ASSERT_EQ(s.segments[0].glyphs.size(), laidOut.size()) << why;
    double width = 0;
    for (std::size_t i = 0; i < laidOut.size(); ++i) {
      const ShapedGlyph &g = s.segments[0].glyphs[i], &w = laidOut[i];
      EXPECT_TRUE(g.gid == w.gid && g.advance == w.advance && g.dx == w.dx && g.dy == w.dy &&
                  g.cluster == w.cluster)
          << why << " glyph " << i;
      width += w.advance;
    }
    EXPECT_EQ(s.segments[0].width, width) << why;
  };
  check("kept");

  // The files are read: a body changed with its check made to match is taken as it stands.
  for (const fs::path& p : {kept[0], kept[1], layouts[0]}) {
    const std::string whole = slurp(p);
    std::string body = bodyOf(whole);
    const std::size_t at = p == layouts[0] ? body.find(text) + text.size() + 8 : body.find('\n') + 1;
    body[at] = static_cast<char>(body[at] ^ 0x5A);
    put(p, withBody(whole, body));
    {
      FaceSet faces;
      const int a = faces.primary(arial);
      Shaper shaper(faces);
      const std::string now = describe(faces.face(faces.primary(mono))) + describe(faces.face(a));
      const Shaped& s = shaper.shape(a, text);
      EXPECT_TRUE(now != monoMade + arialMade || s.segments[0].glyphs[0].advance != laidOut[0].advance)
          << p << " was not read";
    }
    // Damaged, stale or cut short: made again, as HarfBuzz makes it.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\ndata\t", "\ndata\t1"}, {"path\t", "path\t1.5:7"}}) {
      std::string damaged = whole;
      damaged.replace(damaged.find(from), from.size(), to);
      put(p, damaged);
      check(p.string() + ": " + to);
    }
    put(p, withBody(whole, bodyOf(whole).substr(0, bodyOf(whole).size() - 3)));
    check(p.string() + " cut short");
    put(p, whole);
  }
}

}  // namespace
}  // namespace kapor::runtime::pdf
