#pragma once
// What the concept and account reports do with each movement: split its value by nature,
// look up descriptions, lay out the movement line and write its delimited line.
#include <functional>
#include <map>
#include <string>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "data/database.hpp"
#include "frame/module.hpp"
#include "reports/common/bands.hpp"
#include "reports/common/descriptions.hpp"
#include "reports/common/nature.hpp"
#include "runtime/layout.hpp"

namespace kapor::reports {

// Columns of the movement line, in characters of the 12 cpi grid: account, third party,
// description, debit, credit, employee.
struct MovementColumns {
  int account, nit, description, debit, credit, employee, amount;
  explicit MovementColumns(const runtime::Layout& l)
      : account(col(l, 0)),
        nit(col(l, 21)),
        description(col(l, 33)),
        debit(col(l, 47)),
        credit(col(l, 64)),
        employee(col(l, 82)),
        amount(chars(17)) {}
};

// The voucher group the family opens with: "Comprobante :" and the voucher above its
// movements, "Total Comprobante " and its sums (reset per voucher, the outermost group) below.
// DB and CR are the x of the debit and credit columns, W their width.
inline runtime::Group voucherGroup(const runtime::Layout& l, int DB, int CR, int W,
                                   const std::string& comprobante, std::function<double()> db,
                                   std::function<double()> cr, int labelColumn = 21,
                                   int labelWidth = 26) {
  runtime::Group g;
  g.name = "comprobante";
  g.breakValue = [&comprobante] { return comprobante; };
  g.header.height = 200;
  g.header.controls = {
      text("Comprobante :", col(l, 0), 20, chars(14)),
      value([&comprobante] { return fitChars(comprobante, 6); }, col(l, 14), 20, chars(6))};
  g.footer.height = 250;
  g.footer.controls = {rule(DB, 10, CR + W - DB),
                       text("Total Comprobante ", col(l, labelColumn), 40, chars(labelWidth)),
                       sum(db, "n17.2b", "comprobante", DB, 40, W),
                       sum(cr, "n17.2b", "comprobante", CR, 40, W)};
  return g;
}

// "Total Cuenta " and "Total NIT " under the movements of one account and of one third party.
inline runtime::Group accountTotalGroup(const runtime::Layout& l, int DB, int CR, int W,
                                        const std::string& cuenta, std::function<double()> db,
                                        std::function<double()> cr) {
  runtime::Group g;
  g.name = "cod_contable";
  g.breakValue = [&cuenta] { return cuenta; };
  g.footer.height = 180;
  g.footer.controls = {text("Total Cuenta ", col(l, 21), 0, chars(13)),
                       value([&cuenta] { return fitChars(cuenta, 12); }, col(l, 34), 0, chars(12)),
                       sum(db, "n17.2b", g.name, DB, 0, W), sum(cr, "n17.2", g.name, CR, 0, W)};
  return g;
}

inline runtime::Group thirdPartyTotalGroup(const runtime::Layout& l, int DB, int CR, int W,
                                           const std::string& nit, std::function<double()> db,
                                           std::function<double()> cr) {
  runtime::Group g;
  g.name = "nit";
  g.breakValue = [&nit] { return nit; };
  g.footer.height = 180;
  g.footer.controls = {text("Total NIT ", col(l, 21), 0, chars(10)),
                       value([&nit] { return fitChars(nit, 12); }, col(l, 31), 0, chars(12)),
                       sum(db, "n17.2b", g.name, DB, 0, W), sum(cr, "n17.2b", g.name, CR, 0, W)};
  return g;
}

// The page footer with the running general total (the grand total on the last page).
inline runtime::Band generalTotalFooter(const runtime::Layout& l, int DB, int CR, int W,
                                        std::function<double()> db, std::function<double()> cr,
                                        int labelColumn = 21, int labelWidth = 26) {
  runtime::Band b;
  b.height = 300;
  b.controls = {rule(DB, 20, CR + W - DB),
                text("Total General ", col(l, labelColumn), 60, chars(labelWidth)),
                sum(db, "n17.2", "", DB, 60, W), sum(cr, "n17.2", "", CR, 60, W)};
  return b;
}

inline runtime::Control amount(std::function<double()> v, const char* picture, int x, int y,
                               int width) {
  return value([v = std::move(v), picture] { return formatNumber(v(), picture); }, x, y, width,
               runtime::Align::Right);
}

// The movement line: account (20), third party (12), description (15), debit "n17.2",
// credit "n17.2b", employee (12).
inline runtime::Band movementLine(const runtime::Layout& l, const data::Record& mcn,
                                  const Nature& n, int height) {
  const MovementColumns c(l);
  const int iCta = mcn.index("COD_CONTABLE"), iNit = mcn.index("NIT"),
            iDesc = mcn.index("DESCRIPCION"), iEmp = mcn.index("EMPLEADO");
  runtime::Band b;
  b.height = height;
  b.controls = {
      value([&mcn, iCta] { return fitChars(mcn.text(iCta), 20); }, c.account, 0, chars(20)),
      value([&mcn, iNit] { return fitChars(mcn.text(iNit), 12); }, c.nit, 0, chars(12)),
      value([&mcn, iDesc] { return fitChars(mcn.text(iDesc), 15); }, c.description, 0,
            chars(15)),
      amount([&n] { return n.DB; }, "n17.2", c.debit, 0, c.amount),
      amount([&n] { return n.CR; }, "n17.2b", c.credit, 0, c.amount),
      value([&mcn, iEmp] { return fitChars(mcn.text(iEmp), 12); }, c.employee, 0, chars(12))};
  return b;
}

// The delimited line of a movement: account, third party, description, debit, credit,
// employee, each followed by ",". A comma inside a text is written as it stands: the suite's
// readers take the line as it always was.
inline std::string movementFileLine(const data::Record& mcn, const Nature& n) {
  return clip(mcn.text("COD_CONTABLE")) + "," + clip(mcn.text("NIT")) + "," +
         clip(mcn.text("DESCRIPCION")) + "," + formatNumber(n.DB, "n015.2") + "," +
         formatNumber(n.CR, "n015.2") + "," + clip(mcn.text("EMPLEADO")) + ",";
}

// Headers whose detail area starts high (about 1.2 in) hold the frame's lines only when moved
// up; the period then stands at the left of the column headings.
inline void compactHeader(runtime::Band& header, const runtime::Layout& l,
                          const std::string& period, int column = 0, int width = 30) {
  const int headingsY = l.detailArea.y - 167 - 40;
  for (auto& c : header.controls)
    if (c.kind != runtime::Control::Kind::Line && c.y != headingsY) c.y -= 150;
  header.controls.push_back(text(period, col(l, column), headingsY, chars(width)));
}

}  // namespace kapor::reports
