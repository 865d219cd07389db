#include "reports/common/total_proof.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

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

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool wordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An ORDER BY item that only names a column, with its direction: blanks, a name or
// table.name, then blanks and ASC or DESC, then blanks. Scanned by hand: each statement a report
// sends passes here, where the standard regular expressions took over a million instructions.
bool plainOrderItem(std::string_view item) {
  std::size_t i = 0;
  const std::size_t n = item.size();
  auto skipSpaces = [&] {
    const std::size_t from = i;
    while (i < n && space(item[i])) ++i;
    return i > from;
  };
  auto name = [&] {
    if (i == n || !wordStart(item[i])) return false;
    while (i < n && wordChar(item[i])) ++i;
    return true;
  };
  skipSpaces();
  if (!name()) return false;
  if (i < n && item[i] == '.') {
    ++i;
    if (!name()) return false;
  }
  if (!skipSpaces()) return i == n;
  if (i == n) return true;
  for (std::string_view dir : {"ASC", "DESC"})
    if (n - i >= dir.size() && iequals(item.substr(i, dir.size()), dir)) {
      const std::size_t end = i + dir.size();
      if (end == n || space(item[end])) {
        i = end;
        skipSpaces();
        return i == n;
      }
    }
  return false;
}

// Where the "ORDER BY " at `i` ends (past the blank after BY), or npos when none stands there.
std::size_t orderByAt(std::string_view sql, std::size_t i) {
  if (sql.size() - i < 5 || !iequals(sql.substr(i, 5), "ORDER")) return std::string::npos;
  i += 5;
  const std::size_t blanks = i;
  while (i < sql.size() && space(sql[i])) ++i;
  if (i == blanks || sql.size() - i < 3 || !iequals(sql.substr(i, 2), "BY") || !space(sql[i + 2]))
    return std::string::npos;
  return i + 3;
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
  // or a parenthesis directly ("CCOSTO > ' 'ORDER BY ..."); that character stays. The last
  // such clause counts; one found is passed over whole before looking for the next.
  std::size_t at = std::string::npos, after = 0;
  for (std::size_t i = 0; i + 1 < sql.size();) {
    const char c = sql[i];
    const std::size_t end =
        space(c) || c == '\'' || c == '"' || c == ')' ? orderByAt(sql, i + 1) : std::string::npos;
    if (end == std::string::npos) {
      ++i;
      continue;
    }
    at = space(c) ? i : i + 1;
    after = end;
    i = end;
  }
  if (at == std::string::npos) return sql;
  const std::string_view list = std::string_view(sql).substr(after);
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
  // The digits after the first point that has any.
  for (std::size_t i = 0; i + 1 < picture.size(); ++i) {
    if (picture[i] != '.' || !std::isdigit(static_cast<unsigned char>(picture[i + 1]))) continue;
    int n = 0;
    for (std::size_t j = i + 1; j < picture.size() && n <= 2; ++j) {
      if (!std::isdigit(static_cast<unsigned char>(picture[j]))) break;
      n = n * 10 + (picture[j] - '0');
    }
    return std::min(n, 2);
  }
  return 0;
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
