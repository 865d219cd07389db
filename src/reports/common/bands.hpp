#pragma once
// Builders that keep report layouts short: controls placed on the 12 characters-per-inch grid
// of the printer font, and the bands every family shares (the voucher group, the general
// total, the voucher the page starts with).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/record.hpp"
#include "reports/common/nature.hpp"
#include "runtime/layout.hpp"

namespace kapor::reports {

// Where a report's amounts stand, in columns of the grid: the debit and credit columns, and
// the "Total ..." labels of the voucher and general totals. Fields on one line keep a blank
// between them: an amount fills its 17 characters, so the credit column stands 18 or more
// after the debit's, and a label ends before the debit column.
struct Amounts {
  int debit = 47, credit = 64;
  int label = 21, labelWidth = 26;
  const char* totalPicture = "n17.2";  // the general total of the page footer
};

// Columns count from the detail area's left edge, widths are in characters, y is in
// thousandths of an inch from the band's top. Sums add the current movement's debit or credit
// (the report's `Nature`); a sum's reset group is named, "" for never.
class Grid {
 public:
  Grid(int left, const Amounts& amounts, const Nature& n, int headingsY)
      : left_(left), a_(amounts), n_(&n), headingsY_(headingsY) {}

  int col(int column) const { return left_ + column * 1000 / 12; }
  static int chars(int n) { return n * 1000 / 12; }
  const Amounts& amounts() const { return a_; }
  int debitX() const { return col(a_.debit); }
  int creditX() const { return col(a_.credit); }
  static int amountWidth() { return chars(17); }
  // y of the column headings in the page header.
  int headingsY() const { return headingsY_; }

  runtime::Control text(std::string t, int column, int y, int width,
                        runtime::Align a = runtime::Align::Left) const;
  runtime::Control value(std::function<std::string()> v, int column, int y, int width,
                         runtime::Align a = runtime::Align::Left) const;
  // A text held elsewhere, cut to `fit` characters, in `width` characters (0: as `fit`).
  runtime::Control field(const std::string& v, int fit, int column, int y, int width = 0) const;
  // A field of a record, read when the band prints.
  runtime::Control field(const data::Record& r, std::string_view name, int fit, int column, int y,
                         int width = 0) const;
  // A number read when the band prints, right-aligned in `width` characters.
  runtime::Control amount(std::function<double()> v, std::string picture, int column, int y,
                          int width = 17) const;
  // A sum of `source` over the details printed since `resetGroup` last started.
  runtime::Control sum(std::function<double()> source, std::string resetGroup, int column, int y,
                       std::string picture, int width = 17) const;
  // The current debit or credit, and their sums, at the amount columns. A picture wider than
  // the column's 17 ("n18.2": a negative total of tens of billions) grows the box to the left,
  // its right edge staying with the column's.
  runtime::Control debit(std::string picture, int y = 0) const;
  runtime::Control credit(std::string picture, int y = 0) const;
  runtime::Control debitSum(std::string resetGroup, int y, std::string picture = "n17.2b") const;
  runtime::Control creditSum(std::string resetGroup, int y, std::string picture = "n17.2b") const;
  // A rule over both amount columns.
  runtime::Control amountRule(int y) const;

  static runtime::Band band(int height, std::vector<runtime::Control> controls);
  // The band hidden: it prints nothing and only feeds the sums.
  static runtime::Band hidden(runtime::Band b) {
    b.hidden = true;
    return b;
  }
  // A group named `name` that breaks when the text `breakOn` changes.
  static runtime::Group group(std::string name, const std::string& breakOn);

 private:
  int left_;
  Amounts a_;
  const Nature* n_;
  int headingsY_;
};

// The voucher group: "Comprobante :" and the voucher above its movements, "Total Comprobante "
// and its sums below (reset per voucher, at the labels' column). Named "comprobante".
struct VoucherForm {
  int headerHeight = 200, headerY = 20;
  int shown = 6;  // characters of the voucher in the header
  const char* picture = "n17.2b";
};
// The form with more room above the voucher line.
inline constexpr VoucherForm kSpacedVoucher{.headerHeight = 250, .headerY = 83};
runtime::Group voucherGroup(const Grid& g, const std::string& voucher, VoucherForm form = {});

// The page footer: "Total General " and the running sums, never reset (the grand total on the
// last page).
runtime::Band generalTotalFooter(const Grid& g);

// "Comprobante" and the voucher a page starts with, beside the column headings.
std::vector<runtime::Control> pageVoucher(const Grid& g, const std::string& voucher);

}  // namespace kapor::reports
