// A record view with the default accounting filter against the plain SQL a developer would
// write for it, over the same SQLite file, in one run.
//
//   view_bench [rows=1000000] [file=/tmp/kapor_view_bench_<rows>.db]
//
// The file is generated once (MCN-like rows over two years) and reused while it holds the
// same number of rows.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "data/database.hpp"
#include "data/schema.hpp"
#include "expr/expr.hpp"
#include "expr/view.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides of the month test are formatted with the same picture, so rows holding "3" and "03"
// both match a glo:Mes_m of "03". runPlain has to select the same rows, which it does with MES IN
// ('3', '03').
const char* kFilter = "MCN:Ano = glo:Ano_a And format(MCN:Mes,@n02) = format(glo:Mes_m,@n02)";
const char* kOrder = "MCN:Ano,MCN:Mes,MCN:Tipo,MCN:Comprobante,MCN:Cod_Contable,MCN:Nit";

long rowsIn(kapor::data::Database& db) {
  auto c = db.query("SELECT COUNT(*) FROM MCN");
  // The count is read as a double and cast back, which is exact up to 2^53 rows. No result row
  // counts as an empty table.
  return c->next() ? static_cast<long>(c->real(0)) : 0;
}

// Fills MCN with n random rows. The seed is fixed, so a given standard library produces the same
// rows each time; adding, removing or reordering a pick call changes all the values drawn after
// it.
void generate(kapor::data::Database& db, long n) {
  std::mt19937 rng(42);
  // Both bounds of the distribution are inclusive, hence k - 1: pick(12) gives 0 to 11, and the
  // month adds 1.
  auto pick = [&](int k) { return std::uniform_int_distribution<int>(0, k - 1)(rng); };
  const char* accounts[] = {"510506", "510527", "510530", "510536", "510539", "510568",
                            "237005", "237010", "238030", "250505", "261005"};
  const char* concepts[] = {"001", "002", "010", "020", "100", "110", "200", "300"};
  kapor::data::Record r(kapor::data::table("MCN"));
  db.begin();
  for (long i = 0; i < n; ++i) {
    r.clear();
    int month = 1 + pick(12);
    // Months are stored both ways, "3" and "03", as the suite's programs wrote them.
    std::string mes = std::to_string(month);
    // Months 10 to 12 have one spelling only, and for them the && skips the second draw.
    if (month < 10 && pick(2)) mes = "0" + mes;
    r.setText("ANO", pick(2) ? "2024" : "2023");
    r.setText("MES", mes);
    r.setText("ANO_N", r.text("ANO"));
    r.setText("MES_N", mes);
    r.setText("PERIODO_N", pick(2) ? "1" : "2");
    r.setText("TIPO_NOM", "Q");
    r.setText("CLASE_NOM", "01");
    r.setText("TIPO", pick(2) ? "DB" : "CR");
    r.setText("COMPROBANTE", std::to_string(100000 + pick(400)));
    // The 11 here and the 8 below are the lengths of the two arrays; change them together, or pick
    // could index past the end.
    r.setText("COD_CONTABLE", accounts[pick(11)]);
    r.setText("CONCEPTO", concepts[pick(8)]);
    r.setText("NIT", std::to_string(800000000 + pick(5000)));
    r.setText("EMPLEADO", std::to_string(1000 + pick(900)));
    r.setText("CCOSTO", "CC" + std::to_string(10 + pick(40)));
    r.setText("DESCRIPCION", "Nomina quincenal empleado " + r.text("EMPLEADO"));
    r.setReal("VALOR", pick(10000000) / 100.0);
    kapor::data::insertRecord(db, r);
    // Commits in batches of 100000 rows, so no single transaction holds the whole load. With n =
    // 250000 it commits after i = 99999 and i = 199999, and the commit after the loop takes the
    // last 50000.
    if (i % 100000 == 99999) {
      db.commit();
      db.begin();
    }
  }
  db.commit();
}

// The view: filter and order as the user-classified report opens them.
long runView(kapor::data::Database& db, double& seconds) {
  kapor::data::Record mcn(kapor::data::table("MCN"));
  kapor::expr::Scope scope;
  scope.bind("glo:ano_a", kapor::expr::Value::ofText("2024"));
  scope.bind("glo:mes_m", kapor::expr::Value::ofText("03"));
  // The clock starts before the view is built, so its construction counts as well as the reading.
  auto t0 = Clock::now();
  kapor::expr::RecordView v(db, mcn, kFilter, kOrder, scope);
  long n = 0;
  double sum = 0;
  while (v.next()) {
    ++n;
    sum += mcn.real("VALOR");
  }
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::fprintf(stderr, "  view sum %.2f\n", sum);
  return n;
}

// The same rows by hand: every column read, as the view reads them into its record.
long runPlain(const std::string& path, double& seconds) {
  sqlite3* db = nullptr;
  // This side uses its own read-only connection, opened before the clock starts and closed after
  // it stops, so neither step is timed.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  const auto& t = kapor::data::table("MCN");
  std::string sql = "SELECT " + kapor::data::selectList(t) +
                    " FROM MCN WHERE ANO = ?1 AND MES IN (?2, ?3)"
                    " ORDER BY ANO, MES, TIPO, COMPROBANTE, COD_CONTABLE, NIT, ID";
  auto t0 = Clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  // SQLITE_STATIC lets SQLite use the text without copying it; string literals outlive the
  // statement.
  sqlite3_bind_text(st, 1, "2024", -1, SQLITE_STATIC);
  sqlite3_bind_text(st, 2, "3", -1, SQLITE_STATIC);
  sqlite3_bind_text(st, 3, "03", -1, SQLITE_STATIC);
  long n = 0;
  double sum = 0;
  std::size_t bytes = 0;
  // Column i of the result is taken to be field i of the table, so selectList must keep the order
  // of the table's fields.
  const int cols = sqlite3_column_count(st);
  const int valor = t.fieldIndex("VALOR");
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++n;
    for (int i = 0; i < cols; ++i) {
      if (t.field(i).type == kapor::data::FieldType::Text) {
        // The text is fetched first, so that sqlite3_column_bytes gives the length of that UTF-8
        // form. Adding up the lengths puts each fetched value to use.
        sqlite3_column_text(st, i);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
      } else {
        double d = sqlite3_column_double(st, i);
        if (i == valor) sum += d;
      }
    }
  }
  sqlite3_finalize(st);
  seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  sqlite3_close(db);
  std::fprintf(stderr, "  plain sum %.2f (%zu text bytes)\n", sum, bytes);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string path = argc > 2 ? argv[2] : "/tmp/kapor_view_bench_" + std::to_string(rows) + ".db";
  {
    auto db = kapor::data::openDatabase(path, true);
    kapor::data::createSchema(*db);
    long have = rowsIn(*db);
    // Only the row count is compared. After a change to generate, delete the file, or the old rows
    // will be measured again.
    if (have != rows) {
      std::printf("generating %ld rows into %s\n", rows, path.c_str());
      db->exec("DELETE FROM MCN");
      auto t0 = Clock::now();
      generate(*db, rows);
      std::printf("  %.1f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
      // Gathers the statistics SQLite's planner uses to choose indexes; both queries then run
      // against the same ones.
      db->exec("ANALYZE");
    }
  }
  // The handle used for filling was released at the end of the block above, so the measurements
  // start on a fresh one.
  auto db = kapor::data::openDatabase(path, false);
  double viewBest = 1e9, plainBest = 1e9;
  long viewRows = 0, plainRows = 0;
  // Best of three each, alternating, so both meet the same warm cache.
  for (int round = 0; round < 3; ++round) {
    double s = 0;
    viewRows = runView(*db, s);
    viewBest = std::min(viewBest, s);
    plainRows = runPlain(path, s);
    plainBest = std::min(plainBest, s);
  }
  // Times are comparable only if both sides selected the same number of rows, so a mismatch ends
  // the run before any ratio is printed. The sums on stderr are left for the reader to compare.
  if (viewRows != plainRows) {
    std::printf("row counts differ: view %ld, plain %ld\n", viewRows, plainRows);
    return 1;
  }
  std::printf("filter: %s\norder:  %s\n", kFilter, kOrder);
  std::printf("rows in table %ld, selected %ld\n", rows, viewRows);
  // The ratio divides the best times: 0.300 s against 0.200 s prints 1.50. Going over the target
  // does not change the exit code.
  std::printf("view   %.3f s\nplain  %.3f s\nratio  %.2f (target at most 1.5)\n", viewBest,
              plainBest, viewBest / plainBest);
  return 0;
}
