#include "reports/common/total_proof.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "base/picture.hpp"
#include "base/text.hpp"
#include "data/database.hpp"

namespace kapor::reports {

namespace {

// A movement record holds its nature clipped and cut to two characters, which are exactly "DB"
// for a debit: the stored text begins with "DB". In byte order, those are the texts from "DB"
// up to "DC"; two comparisons cost far less per row than the functions that clip and cut.
constexpr const char* kIsDebit = "TIPO >= 'DB' AND TIPO < 'DC'";

std::string sumIf(data::Dialect dialect, const std::string& then, const std::string& otherwise) {
  return data::exactSum(dialect, std::string("CASE WHEN ") + kIsDebit + " THEN " + then + " ELSE " +
                                     otherwise + " END");
}

// A total in the units its picture prints: cents, or whole pesos.
long long units(double v, int decimals) {
  return std::llround(roundHalfAway(v, decimals) * std::pow(10.0, decimals));
}

std::string amount(double v) { return trim(formatNumber(roundHalfAway(v, 2), "n24.2")); }

// An ORDER BY item that only names a column, with its direction.
bool plainOrderItem(const std::string& item) {
  static const std::regex column(R"(^\s*[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)?)"
                                 R"((\s+(ASC|DESC))?\s*$)",
                                 std::regex::icase);
  return std::regex_match(item, column);
}

}  // namespace

std::vector<std::string> proofSums(TotalKind kind, data::Dialect dialect) {
  if (kind == TotalKind::Net) return {sumIf(dialect, "VALOR", "-VALOR")};
  return {sumIf(dialect, "VALOR", "0"), sumIf(dialect, "0", "VALOR")};
}

std::vector<double> provedTotals(TotalKind kind, const std::vector<double>& s) {
  if (kind == TotalKind::Net) return {s.at(0)};
  return {s.at(0), s.at(1)};
}

std::string withoutFinalOrder(const std::string& sql) {
  // The reports join their condition and order clipped, so ORDER may follow a literal's quote
  // or a parenthesis directly ("CCOSTO > ' 'ORDER BY ..."); that character stays.
  static const std::regex orderBy(R"([\s'")]ORDER\s+BY\s)", std::regex::icase);
  std::size_t at = std::string::npos, after = 0;
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), orderBy);
       it != std::sregex_iterator(); ++it) {
    at = static_cast<std::size_t>(it->position());
    after = at + static_cast<std::size_t>(it->length());
    if (!std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  }
  if (at == std::string::npos) return sql;
  const std::string list = sql.substr(after);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    if (!plainOrderItem(list.substr(start, comma == std::string::npos ? comma : comma - start)))
      return sql;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return sql.substr(0, at);
}

std::string proofStatement(const std::vector<std::string>& sums,
                           const std::vector<std::string>& statements) {
  std::string list;
  for (const auto& s : sums) list += (list.empty() ? "" : ", ") + s;
  // Each statement closes on a line of its own, so that a comment it ends with cannot take
  // the parenthesis along.
  auto rowsOf = [](const std::string& statement, const std::string& name) {
    return "(" + withoutFinalOrder(statement) + "\n) AS " + name;
  };
  if (statements.size() == 1)
    return "SELECT " + list + " FROM " + rowsOf(statements[0], "kapor_rows");
  std::string rows;
  for (std::size_t i = 0; i < statements.size(); ++i)
    rows += (i ? " UNION ALL " : "") + std::string("SELECT TIPO, VALOR FROM ") +
            rowsOf(statements[i], "kapor_rows" + std::to_string(i + 1));
  return "SELECT " + list + " FROM (" + rows + ") AS kapor_rows";
}

int pictureDecimals(const std::string& picture) {
  if (picture.empty()) return 2;
  static const std::regex withDecimals(R"(\.([0-9]+))");
  std::smatch m;
  if (!std::regex_search(picture, m, withDecimals)) return 0;
  return std::min(std::stoi(m[1].str()), 2);
}

std::vector<std::string> totalDifferences(TotalKind kind, double printedDebit, double printedCredit,
                                          const std::vector<double>& proved, int decimals) {
  std::vector<std::string> lines;
  const double unit = std::pow(10.0, decimals);
  auto compare = [&](const char* what, double printed, double database) {
    const long long p = units(printed, decimals), d = units(database, decimals);
    if (p == d) return;
    lines.push_back(std::string(what) + ": impreso " + amount(printed) + ", base de datos " +
                    amount(database) + ", diferencia " + amount(static_cast<double>(p - d) / unit));
  };
  if (kind == TotalKind::Net) {
    compare("Debitos + Creditos (neto)", printedDebit + printedCredit, proved.at(0));
  } else if (kind == TotalKind::Split) {
    compare("Debitos", printedDebit, proved.at(0));
    compare("Creditos", printedCredit, proved.at(1));
  }
  if (!lines.empty())
    lines.insert(lines.begin(), "El Total General no cuadra con la suma de la base de datos:");
  return lines;
}

}  // namespace kapor::reports
