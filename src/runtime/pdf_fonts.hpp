#pragma once
// The fonts of the PDF writer: faces found through fontconfig as pango finds them, texts laid
// out by HarfBuzz as pango lays them out (same advances, kerning and fallback faces), and the
// subsets embedded at the end. Faces are shared by the threads that write pages; each thread
// lays out with its own Shaper and counts the glyphs it used in its own GlyphUse.
#include <hb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime::pdf {

struct HbDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

// One font file, read once. Immutable after loading, so threads share it without locks.
// What the writer needs of it is taken from the cache folder when it was kept there; its
// HarfBuzz objects are then made only when a text must be laid out or subset, so a report
// whose texts were all laid out before never loads HarfBuzz.
struct Face {
  std::string file;
  unsigned index = 0;
  unsigned upem = 1000;
  unsigned glyphCount = 0;
  double ascender = 0, descender = 0;  // font units, as pango takes them for a line
  double underlineOffset = 0, underlineSize = 0;
  double capHeight = 0, italicAngle = 0;
  bool fixedPitch = false;
  std::string psName;
  std::string resource;                // the page resources' name, from the file: stable
  std::vector<std::int32_t> advances;  // by glyph, font units
  // By glyph: the smallest character the font maps to it, 0 for none. The text layer takes
  // a character's glyph as that character.
  std::vector<char32_t> characterOf;

  // Characters below kPlainEnd that lay out as their own glyph at its own advance whatever
  // stands beside them: a text of these needs no shaping. 0 = shape it.
  static constexpr char32_t kPlainEnd = 0x250;
  std::array<std::uint32_t, kPlainEnd> plain{};
  // The glyph the font maps each character below kPlainEnd to, 0 for none.
  std::array<std::uint32_t, kPlainEnd> nominal{};

  bool hasGlyph(char32_t cp) const;
  // HarfBuzz's face and font (scaled to font units), made at the first call; null when the
  // file cannot be read any more.
  hb_face_t* hbFace() const;
  hb_font_t* hbFont() const;

 private:
  void open() const;
  mutable std::once_flag opened_;
  mutable std::unique_ptr<hb_blob_t, HbDeleter> blob_;
  mutable std::unique_ptr<hb_face_t, HbDeleter> face_;
  mutable std::unique_ptr<hb_font_t, HbDeleter> font_;
};

class MatchCache;
struct Segment;

// The faces of one document: the face of each font of the page model and the faces that
// hold the characters it lacks. Thread-safe.
class FaceSet {
 public:
  FaceSet();
  ~FaceSet();
  FaceSet(const FaceSet&) = delete;
  FaceSet& operator=(const FaceSet&) = delete;

  static constexpr int kMaxFaces = 64;

  // The face of the family, weight and slant of a font; -1 when fontconfig finds no file.
  int primary(const FontSpec& f);
  // The face that shows cp for a text set in `face`: the face itself when it holds cp, else
  // the first face of fontconfig's list for the same font that does; `face` when none does.
  int fallback(int face, char32_t cp);
  const Face& face(int id) const { return *faces_[static_cast<std::size_t>(id)]; }
  int count() const { return count_.load(std::memory_order_acquire); }

  // Em size, in thousandths of an inch, of a font as the page model means it: the mono face
  // at 12 characters to the inch, the others at their size in points.
  static bool isDraft(const FontSpec& f) { return f.family == "Draft 12cpi"; }
  double emSize(int face, const FontSpec& f) const;

  // Texts laid out in one face alone are kept from run to run: the layout kept for a text,
  // or false; a layout made in this run, to keep; and keeping them, at the end of a document.
  bool keptLayout(int face, std::string_view text, Segment& out);
  void noteLayout(int face, std::string_view text, const Segment& s);
  void keepLayouts();

 private:
  int load(const std::string& file, unsigned index);
  struct Pattern;
  struct FontKey {
    std::string family;
    bool bold = false, italic = false;
  };
  // fontconfig's list of faces for a font, best first.
  static std::shared_ptr<Pattern> sorted(const FontKey& k);
  std::mutex mutex_;
  std::array<std::unique_ptr<Face>, kMaxFaces> faces_;
  std::atomic<int> count_{0};
  std::map<std::string, int> byFile_;
  std::map<std::string, int> byFont_;                 // family, weight, slant
  std::map<std::pair<int, char32_t>, int> fallback_;  // (face, character)
  // Of each primary face; null for one the cache chose, until a fallback needs it.
  std::map<int, std::shared_ptr<Pattern>> patterns_;
  std::map<int, FontKey> keys_;  // of the faces the cache chose
  std::unique_ptr<MatchCache> matches_;
  struct Layouts;
  std::map<int, std::unique_ptr<Layouts>> layouts_;  // by face
};

// A glyph of a laid-out text. Advances and offsets in font units.
struct ShapedGlyph {
  std::uint32_t gid;
  std::int32_t advance;
  std::int32_t dx, dy;
  std::uint32_t cluster;  // byte offset of its characters in the text
};

// A text laid out in one face.
struct Segment {
  int face = -1;
  std::uint32_t begin = 0, end = 0;  // bytes of the text
  std::vector<ShapedGlyph> glyphs;
  double width = 0;  // font units
};

struct Shaped {
  std::vector<Segment> segments;
  // Width in thousandths of an inch at an em size (thousandths of an inch too).
  double width(const class FaceSet& faces, double em) const;
};

// Lays out texts for one thread. Repeated texts (codes, labels, descriptions) are laid out
// once; the cache starts over when full, so unique texts cannot grow it without bound.
class Shaper {
 public:
  explicit Shaper(FaceSet& faces);
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // The text laid out in `face` and the faces that hold what it lacks. The result stays
  // valid until the next call.
  const Shaped& shape(int face, std::string_view text);

 private:
  void layOut(int face, std::string_view text, Shaped& out);
  void shapeSegment(const Face& f, std::string_view text, Segment& s);

  FaceSet& faces_;
  std::unique_ptr<hb_buffer_t, HbDeleter> buffer_;
  std::unordered_map<std::string, Shaped> cache_;
  std::string key_;
  Shaped scratch_;
};

// The glyphs one thread used, by face, with the text each stands for (the PDF's text layer).
class GlyphUse {
 public:
  void add(const FaceSet& faces, int face, std::uint32_t gid, std::string_view text);
  // Adds what another thread used; of two texts for one glyph the smaller stays, so the
  // file does not depend on which thread drew which page.
  void merge(const GlyphUse& other);
  struct PerFace {
    std::vector<bool> used;
    std::map<std::uint32_t, std::string> text;
  };
  const std::map<int, PerFace>& faces() const { return faces_; }

 private:
  std::map<int, PerFace> faces_;
  int lastFace_ = -1;
  PerFace* last_ = nullptr;
};

// The embedded font of a face: a subset of the used glyphs, their numbers kept, as a
// TrueType file. Throws std::runtime_error when HarfBuzz cannot make it.
std::string subsetFont(const Face& face, const std::vector<bool>& used);

// A font file as the PDF embeds it: the subset packed, and its size before; and the box of its
// glyphs (font units, y up), all 0 when none has a size.
struct FontFile {
  std::string packed;
  std::size_t length = 0;
  std::array<std::int32_t, 4> box{};  // x0, y0, x1, y1
};

// The subset of subsetFont packed by `pack`, which `packer` names with whatever changes its
// bytes. The same reports use the same glyphs run after run, so the packed subset is kept in
// the user's cache folder and taken from there while the face's file, the subsetter and the
// packer are as they were: such a run loads no subsetter. Throws as subsetFont.
FontFile embeddedFont(const Face& face, const std::vector<bool>& used, std::string_view packer,
                      const std::function<std::string(const std::string&)>& pack);

// `bytes` packed by `pack` (named by `packer`, as above), kept in the cache folder by the bytes
// themselves: a report's text layer is the same run after run, and packs the same.
std::string keptPacking(const std::string& bytes, std::string_view packer,
                        const std::function<std::string(const std::string&)>& pack);

}  // namespace kapor::runtime::pdf
