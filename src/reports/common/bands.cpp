/*
 * Builds the controls, bands and groups from which the reports' layouts are assembled. Most
 * controls start from the plain text control, which sets position and size, and then receive a
 * callback, a picture or a reset group. Fields, amounts and sums read their source when evaluated
 * rather than when built: they hold references or pointers to strings, records and the debit and
 * credit pair, so those must outlive the layout. Group sums are tied to their group by name alone.
 * The last functions combine these pieces into the voucher group, the general total and the page's
 * voucher line.
 */
#include "reports/common/bands.hpp"

#include <algorithm>

#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::reports {

using runtime::Align;
using runtime::Control;

// Column and width are given in characters and converted here, while y goes in unconverted, in the
// layout's own units.
Control Grid::text(std::string t, int column, int y, int width, Align a) const {
  Control c;
  c.kind = Control::Kind::Text;
  c.text = std::move(t);
  c.x = col(column);
  c.y = y;
  c.width = chars(width);
  c.height = 167;
  c.align = a;
  return c;
}

Control Grid::value(std::function<std::string()> v, int column, int y, int width, Align a) const {
  Control c = text({}, column, y, width, a);
  c.kind = Control::Kind::Value;
  c.value = std::move(v);
  return c;
}

// fit limits the text and width the space on paper; a width of 0 takes fit. So fit 12 without a
// width gives 12 characters, and fit 255 with width 50 prints in a space of 50.
Control Grid::field(const std::string& v, int fit, int column, int y, int width) const {
  Control c = value([&v, fit] { return fitChars(v, fit); }, column, y, width ? width : fit);
  // These two describe the same text as the callback above, so a change to one must be made to the
  // other.
  c.field = &v;
  c.fieldChars = static_cast<std::size_t>(fit);
  return c;
}

Control Grid::field(const data::Record& r, std::string_view name, int fit, int column, int y,
                    int width) const {
  // The name is resolved to an index once, at build time; only the text is read again at each
  // evaluation.
  const int i = r.index(name);
  return value([&r, i, fit] { return fitChars(r.text(i), fit); }, column, y, width ? width : fit);
}

Control Grid::amount(std::function<double()> v, std::string picture, int column, int y,
                     int width) const {
  // The lambda takes copies of v and picture because both originals are moved into the control
  // just below.
  Control c =
      value([v, picture] { return formatNumber(v(), picture); }, column, y, width, Align::Right);
  c.number = std::move(v);
  c.picture = std::move(picture);
  return c;
}

// The control carries no running total, only the source to add up and the group at which to
// restart. An empty group name serves for totals over the whole report.
Control Grid::sum(std::function<double()> source, std::string resetGroup, int column, int y,
                  std::string picture, int width) const {
  Control c = text({}, column, y, width, Align::Right);
  c.kind = Control::Kind::Sum;
  c.source = std::move(source);
  c.picture = std::move(picture);
  c.resetGroup = std::move(resetGroup);
  return c;
}

namespace {

// The width of a numeric picture ("n17.2b" 17, "@n18.2" 18); 0 when it gives none.
int pictureWidth(std::string_view picture) {
  // For "n015" the digits give 0, 1, then 15. Reading stops at the first other character, so
  // decimals and a trailing "b" do not count.
  std::size_t i = 0;
  if (i < picture.size() && picture[i] == '@') ++i;
  if (i < picture.size() && (picture[i] == 'n' || picture[i] == 'N')) ++i;
  int width = 0;
  for (; i < picture.size() && picture[i] >= '0' && picture[i] <= '9'; ++i)
    width = width * 10 + (picture[i] - '0');
  return width;
}

// An amount column holds 17 characters; a wider picture grows to the left, so that its right
// edge stays with the column's.
struct Column {
  int column, width;
};
// At column 58, "n13b" keeps column 58 and width 17, while "n20" gives column 55 and width 20;
// both end at 75.
Column amountColumn(int column, std::string_view picture) {
  const int width = std::max(17, pictureWidth(picture));
  return {column + 17 - width, width};
}

}  // namespace

// The lambda captures the pointer and not the grid, so the control depends only on the amounts it
// points to. The column is worked out first, since picture is moved away in the return; the three
// methods below do the same.
Control Grid::debit(std::string picture, int y) const {
  const Nature* n = n_;
  const Column c = amountColumn(a_.debit, picture);
  return amount([n] { return n->DB; }, std::move(picture), c.column, y, c.width);
}

Control Grid::credit(std::string picture, int y) const {
  const Nature* n = n_;
  const Column c = amountColumn(a_.credit, picture);
  return amount([n] { return n->CR; }, std::move(picture), c.column, y, c.width);
}

Control Grid::debitSum(std::string resetGroup, int y, std::string picture) const {
  const Nature* n = n_;
  const Column c = amountColumn(a_.debit, picture);
  Control s =
      sum([n] { return n->DB; }, std::move(resetGroup), c.column, y, std::move(picture), c.width);
  // Points at the very number the source callback returns, so the two must stay on the same side,
  // debit here and credit in creditSum.
  s.sourceValue = &n->DB;
  return s;
}

Control Grid::creditSum(std::string resetGroup, int y, std::string picture) const {
  const Nature* n = n_;
  const Column c = amountColumn(a_.credit, picture);
  Control s =
      sum([n] { return n->CR; }, std::move(resetGroup), c.column, y, std::move(picture), c.width);
  s.sourceValue = &n->CR;
  return s;
}

// Runs from the debit column's left edge to the credit column's right edge, which requires credit
// to stand to the right of debit.
Control Grid::amountRule(int y) const {
  Control c;
  c.kind = Control::Kind::Line;
  c.x = debitX();
  c.y = y;
  c.width = creditX() + amountWidth() - debitX();
  return c;
}

runtime::Band Grid::band(int height, std::vector<Control> controls) {
  runtime::Band b;
  b.height = height;
  b.controls = std::move(controls);
  return b;
}

// breakOn is held by reference, so it must be a lasting string that the row updates; a temporary
// would dangle.
runtime::Group Grid::group(std::string name, const std::string& breakOn) {
  runtime::Group g;
  g.name = std::move(name);
  g.breakValue = [&breakOn] { return breakOn; };
  g.breakOn = &breakOn;
  return g;
}

runtime::Group voucherGroup(const Grid& g, const std::string& voucher, VoucherForm f) {
  runtime::Group v = Grid::group("comprobante", voucher);
  const Amounts& a = g.amounts();
  v.header = Grid::band(f.headerHeight, {g.text("Comprobante :", 0, f.headerY, 14),
                                         g.field(voucher, f.shown, 14, f.headerY)});
  v.footer = Grid::band(
      250, {g.amountRule(10), g.text("Total Comprobante ", a.label, 40, a.labelWidth),
            g.debitSum("comprobante", 40, f.picture), g.creditSum("comprobante", 40, f.picture)});
  return v;
}

// The empty reset name keeps these sums from restarting at any group.
runtime::Band generalTotalFooter(const Grid& g) {
  const Amounts& a = g.amounts();
  return Grid::band(300, {g.amountRule(20), g.text("Total General ", a.label, 60, a.labelWidth),
                          g.debitSum("", 60, a.totalPicture), g.creditSum("", 60, a.totalPicture)});
}

std::vector<Control> pageVoucher(const Grid& g, const std::string& voucher) {
  return {g.text("Comprobante", 0, g.headingsY(), 12), g.field(voucher, 6, 12, g.headingsY())};
}

}  // namespace kapor::reports
