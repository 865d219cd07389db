#pragma once
// Small builders that keep report layouts short: positions in columns of the 12 cpi grid.
#include <functional>
#include <string>

#include "runtime/layout.hpp"

namespace kapor::reports {

// x of a column of the detail area (12 characters per inch).
inline int col(const runtime::Layout& l, int column) { return l.detailArea.x + column * 1000 / 12; }
inline int chars(int n) { return n * 1000 / 12; }

inline runtime::Control text(std::string t, int x, int y, int width,
                             runtime::Align a = runtime::Align::Left) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Text;
  c.text = std::move(t);
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = 167;
  c.align = a;
  return c;
}

inline runtime::Control value(std::function<std::string()> v, int x, int y, int width,
                              runtime::Align a = runtime::Align::Left) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Value;
  c.value = std::move(v);
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = 167;
  c.align = a;
  return c;
}

inline runtime::Control sum(std::function<double()> source, std::string picture,
                            std::string resetGroup, int x, int y, int width) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Sum;
  c.source = std::move(source);
  c.picture = std::move(picture);
  c.resetGroup = std::move(resetGroup);
  c.x = x;
  c.y = y;
  c.width = width;
  c.height = 167;
  c.align = runtime::Align::Right;
  return c;
}

inline runtime::Control rule(int x, int y, int width) {
  runtime::Control c;
  c.kind = runtime::Control::Kind::Line;
  c.x = x;
  c.y = y;
  c.width = width;
  return c;
}

}  // namespace kapor::reports
