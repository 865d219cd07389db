/*
 * Lists the movements behind a group footer and totals them. conditions turns the footer's context
 * and key into field and value pairs; movements adds these to the report's own selection, either
 * as a record view's filter or around each saved statement. Both ways fill the same MCN record and
 * hand each row to one lambda, which appends the line and adds to the totals. A line's key then
 * lets movement fetch that single record whole.
 */
#include "runtime/drill_down.hpp"

#include <optional>

#include "base/money.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"
#include "expr/view.hpp"

namespace kapor::runtime {

namespace {

struct Column {
  const char* title;
  int chars;
  bool amount;
};
// Date, voucher, account, cost centre, third party, description, debit, credit.
const Column kColumns[] = {{"Fecha", 10, false},   {"Comprobante", 12, false},
                           {"Cuenta", 16, false},  {"Centro de Costo", 12, false},
                           {"Tercero", 14, false}, {"Descripcion", 40, false},
                           {"Debitos", 17, true},  {"Creditos", 17, true}};
// Positions in kColumns, to be changed together with it. kDescription is also the last text
// column, which the loop over the texts relies on.
constexpr int kDebit = 6, kCredit = 7, kDescription = 5;

// Case and outer blanks do not matter. The blank after MCN keeps out a longer table name that
// merely starts with it.
bool readsEveryField(const std::string& statement) {
  return upper(trim(statement)).rfind("SELECT * FROM MCN ", 0) == 0;
}

class McnDrillDown final : public DrillDown {
 public:
  McnDrillDown(data::Database& db, DrillSource s) : db_(db), s_(std::move(s)) {}

  // Uses the same test as movements, so a line that is offered is one whose conditions can be
  // built.
  bool offers(const Line& l) const override { return conditions(l).has_value(); }

  LineList movements(const Line& l,
                     const std::function<bool(std::size_t)>& progress) const override {
    LineList out;
    if (!conditions(l)) return out;
    out.setRecorded();
    out.titles = s_.titles;
    int x = 0;
    for (const Column& c : kColumns) {
      // Twelve characters take 1000 units, rounded down: the date's 10 give 833, so the voucher
      // column starts at 833.
      const int width = c.chars * 1000 / 12;
      out.columns.push_back({x, width, c.amount, c.title, c.amount});
      x += width;
    }
    data::Record mcn(data::table("MCN"));
    const int iTipo = mcn.index("TIPO"), iValor = mcn.index("VALOR"), iId = mcn.index("ID");
    MoneySum debit, credit;
    std::int64_t row = 0;
    // Set when progress, asked after every 200th row, returns false; it ends the reading in both
    // branches.
    bool stopped = false;
    auto take = [&] {
      Line d;
      d.role = LineRole::Detail;
      d.row = row++;
      // The record's ID as text, the form that movement takes back to find the record.
      d.key = {formatPlain(mcn.real(iId))};
      const double v = mcn.real(iValor);
      // Any TIPO other than DB counts as a credit.
      const bool isDebit = clip(mcn.text(iTipo)) == "DB";
      (isDebit ? debit : credit).add(v);
      // Without a day the date is month and year alone: "05/2024" instead of "15/05/2024".
      const std::string day = clip(mcn.text("DIA"));
      const std::string texts[] = {
          (day.empty() ? "" : day + "/") + clip(mcn.text("MES")) + "/" + clip(mcn.text("ANO")),
          mcn.text("COMPROBANTE"),
          mcn.text("COD_CONTABLE"),
          mcn.text("CCOSTO"),
          mcn.text("NIT"),
          mcn.text("DESCRIPCION")};
      // Empty texts get no cell; the others stay in place because each cell carries its column
      // number.
      for (int i = 0; i <= kDescription; ++i)
        if (!texts[i].empty()) d.cells.push_back(text(i, texts[i]));
      d.cells.push_back(amount(kDebit, isDebit ? v : 0));
      d.cells.push_back(amount(kCredit, isDebit ? 0 : v));
      out.append(d);
      if (progress && row % 200 == 0 && !progress(static_cast<std::size_t>(row))) stopped = true;
    };
    const std::vector<std::pair<std::string, std::string>> where = *conditions(l);
    if (s_.statements.empty()) {
      expr::Scope scope;
      for (const auto& v : s_.bound) scope.bind(v.name, v.value);
      scope.addRecord("MCN", &mcn);
      // The parentheses keep an OR in the report's filter from escaping the key conditions: A OR B
      // becomes (A OR B) AND MCN:NIT = DRILL:K0.
      std::string filter = trim(s_.filter).empty() ? "" : "(" + s_.filter + ")";
      for (std::size_t i = 0; i < where.size(); ++i) {
        const std::string name = "DRILL:K" + std::to_string(i);
        // The value is bound to a name instead of being written into the filter, so quotes or
        // operators in it are not read as part of the expression.
        scope.bind(name, expr::Value::ofText(where[i].second));
        filter +=
            (filter.empty() ? "" : " AND ") + std::string("MCN:") + where[i].first + " = " + name;
      }
      expr::RecordView view(db_, mcn, filter, s_.order, scope);
      while (!stopped && view.next()) take();
    } else {
      for (const std::string& statement : s_.statements) {
        // The report's statement stays whole as a derived table, with the key conditions applied
        // outside it. There is always at least one condition after WHERE, since conditions refuses
        // an empty key and a key without fields.
        std::string sql = "SELECT * FROM (" + statement + ") KAPOR_DRILL WHERE ";
        for (std::size_t i = 0; i < where.size(); ++i)
          sql += (i ? " AND KAPOR_DRILL." : "KAPOR_DRILL.") + where[i].first + " = " +
                 s_.quote(where[i].second);
        auto c = db_.passThrough(sql);
        std::vector<int> fieldOf;
        // Columns are matched to MCN's fields by name; one with a negative index is skipped below.
        for (int i = 0; i < c->columnCount(); ++i)
          fieldOf.push_back(mcn.def().fieldIndex(c->columnName(i)));
        while (!stopped && c->next()) {
          // NULL columns are not copied, so without this they would keep the previous row's
          // values.
          mcn.clear();
          for (int i = 0; i < c->columnCount(); ++i)
            if (fieldOf[static_cast<std::size_t>(i)] >= 0 && !c->isNull(i))
              mcn.setFromText(fieldOf[static_cast<std::size_t>(i)], c->text(i));
          take();
        }
        if (stopped) break;
      }
    }
    // A stopped reading gives an empty list, not a partial one whose total would look complete.
    if (stopped) return LineList();
    Line total;
    total.role = LineRole::PageFooter;
    total.total = true;
    total.row = row;
    // With no rows the totals are still written, as zeros, with from at -1 instead of 0.
    total.cells = {text(kDescription, "Total"), amount(kDebit, debit.value(), row ? 0 : -1),
                   amount(kCredit, credit.value(), row ? 0 : -1)};
    out.append(total);
    return out;
  }

  std::vector<std::pair<std::string, std::string>> movement(const std::string& key) const override {
    data::Record r(data::table("MCN"));
    std::vector<std::pair<std::string, std::string>> out;
    // An ID that finds no record gives an empty list.
    if (!data::fetchByKey(db_, r, {key})) return out;
    for (int i = 0; i < static_cast<int>(r.def().fields.size()); ++i)
      out.emplace_back(r.def().field(i).name, r.isNumeric(i) ? formatPlain(r.real(i)) : r.text(i));
    return out;
  }

 private:
  // The footer's movements as field = value: those of its context and of its key; none when
  // the line offers none.
  std::optional<std::vector<std::pair<std::string, std::string>>> conditions(const Line& l) const {
    // The key holds one value per group from the outermost in, so it may be shorter than the list
    // of groups but not longer.
    if (l.role != LineRole::GroupFooter || l.key.empty() || l.key.size() > s_.keys.size())
      return std::nullopt;
    if (contextCount(l) > l.context.size()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> where;
    for (std::size_t i = 0; i < contextCount(l); ++i)
      where.emplace_back(s_.contextFields[i], l.context[i]);
    for (std::size_t i = 0; i < l.key.size(); ++i) {
      const DrillSource::Key& k = s_.keys[i];
      if (k.fields.empty()) return std::nullopt;
      if (!k.tuple) {
        where.emplace_back(k.fields.front(), l.key[i]);
        continue;
      }
      // One value per field, each ended by the separator.
      const std::string& key = l.key[i];
      // For two fields, "2024\x1f05\x1f" gives 2024 and 05. A missing separator, or text left
      // after the last one, means the key does not fit the fields, and the line then offers
      // nothing.
      std::size_t at = 0;
      for (const std::string& f : k.fields) {
        const std::size_t end = key.find('\x1f', at);
        if (end == std::string::npos) return std::nullopt;
        where.emplace_back(f, key.substr(at, end - at));
        at = end + 1;
      }
      if (at != key.size()) return std::nullopt;
    }
    return where;
  }

  std::size_t contextCount(const Line& l) const {
    // The footer's own group is the last one in its key. The key must not be empty here, or the
    // subtraction wraps around; conditions checks that first.
    const std::size_t g = l.key.size() - 1;
    return g < s_.contextBefore.size() ? s_.contextBefore[g] : 0;
  }

  static LineCell text(int column, std::string t) {
    LineCell c;
    c.column = column;
    c.text = std::move(t);
    return c;
  }
  static LineCell amount(int column, double v, std::int64_t from = -1) {
    LineCell c;
    c.column = column;
    c.numeric = true;
    // The number is rounded to cents, while the text is formatted from the unrounded value by its
    // own picture.
    c.number = roundHalfAway(v, 2);
    c.text = formatNumber(v, "n17.2");
    c.from = from;
    return c;
  }

  data::Database& db_;
  DrillSource s_;
};

}  // namespace

const std::vector<std::string>& movementColumns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Column& c : kColumns) n.push_back(c.title);
    return n;
  }();
  return names;
}

// Statements need a quote function because key values are written into their SQL as literals. With
// no statements the source is read as a record view, and quote is not used.
std::shared_ptr<const DrillDown> makeDrillDown(data::Database& db, DrillSource source) {
  for (const std::string& s : source.statements)
    if (!readsEveryField(s)) return nullptr;
  if (!source.statements.empty() && !source.quote) return nullptr;
  return std::make_shared<McnDrillDown>(db, std::move(source));
}

}  // namespace kapor::runtime
