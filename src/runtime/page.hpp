#pragma once
// The page model the band engine produces and every renderer consumes.
// Coordinates and sizes are thousandths of an inch from the top-left corner of the paper.
#include <string>
#include <vector>

namespace kapor::runtime {

enum class Align { Left, Right, Center };

struct FontSpec {
  // "Draft 12cpi" (a 12 characters-per-inch mono face) or a family name such as "Arial".
  std::string family = "Draft 12cpi";
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  unsigned color = 0;  // 0xRRGGBB
};

struct TextRun {
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  Align align = Align::Left;
  FontSpec font;
};

struct LineRun {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 10;
};

struct ImageRun {
  int x = 0, y = 0, width = 0, height = 0;
  std::string path;  // a PNG or JPEG file; empty = the built-in logo
};

struct Page {
  std::vector<TextRun> texts;
  std::vector<LineRun> lines;
  std::vector<ImageRun> images;
};

struct Document {
  int paperWidth = 8500;  // as laid out (already swapped for landscape)
  int paperHeight = 11000;
  bool landscape = false;
  std::string title;
  std::vector<Page> pages;
};

}  // namespace kapor::runtime
