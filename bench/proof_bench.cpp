// What the proof of the grand totals costs: three reports (record view, SQL-driven, SQL-driven
// with nets) run in one process on a generated database, with the proof and without it, best
// of N each; and the time from the proof's trace line to the end of the run. The line comes
// when the proof's sums are taken after the last page (the statement itself may have run
// beside the report's reads), so that time is what waiting for it adds. The runs make their
// pages but render none, so the share is of the report's own work.
//
//   proof_bench --db TARGET [--month 6] [--repeat 3]
//
// TARGET is what bench/gen_postings filled: a SQLite file or a PostgreSQL conninfo.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/traced_database.hpp"
#include "registry/registry.hpp"
#include "ui/batch_ui.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kapor;

struct Timing {
  double run = 0;    // seconds of the whole call
  double proof = 0;  // seconds from the proof's statement to the end of the call
};

Timing once(const std::string& target, const char* procedure, int month, bool prove) {
  Clock::time_point proofAt{};
  BatchUi ui;
  // The proof's statement begins with its sums; a read of groups begins with its keys.
  auto isProof = [](const std::string& sql) {
    return sql.starts_with("SELECT kapor_sum(CASE WHEN TIPO >= 'DB'") ||
           sql.starts_with("SELECT SUM(CASE WHEN TIPO >= 'DB'");
  };
  Module m(std::make_unique<data::TracedDatabase>(data::openDatabase(target),
                                                  [&](data::Channel, const std::string& sql) {
                                                    if (isProof(sql)) proofAt = Clock::now();
                                                  }),
           ui, registered());
  m.init(nullptr, nullptr);
  selectCompany(m, "");
  m.proveTotals = prove;
  m.sel.ANO_A = "2026";
  m.sel.MES_M = (month < 10 ? "0" : "") + std::to_string(month);
  m.sel.CMP_D = "000000";
  m.sel.CMP_H = "999999";
  const auto start = Clock::now();
  m.call(procedure);
  const auto end = Clock::now();
  if (m.outcome != Outcome::Completed) {
    std::fprintf(stderr, "proof_bench: %s did not complete: %s\n", procedure,
                 m.outcomeMessage.c_str());
    std::exit(1);
  }
  Timing t;
  t.run = std::chrono::duration<double>(end - start).count();
  if (prove && proofAt != Clock::time_point{})
    t.proof = std::chrono::duration<double>(end - proofAt).count();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  int month = 6, repeat = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--db"))
      target = argv[i + 1];
    else if (!std::strcmp(argv[i], "--month"))
      month = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repeat"))
      repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  if (target.empty()) {
    std::fprintf(stderr, "usage: proof_bench --db TARGET [--month 6] [--repeat 3]\n");
    return 2;
  }
  const char* reports[][2] = {{"TNLG:RPTMCNCCO", "Centro de Costo Sumario (view)"},
                              {"TNLG:RPTMCNCCODET", "Centro de Costo Detallado (SQL)"},
                              {"TNLG:RPTMCNTERSU", "Tercero Sumario (SQL, nets)"}};
  std::printf("%-34s %9s %9s %9s %9s %7s\n", "report", "without s", "with s", "added s", "proof s",
              "share");
  for (const auto& [procedure, title] : reports) {
    double without = 1e99, with = 1e99, proof = 1e99;
    for (int k = 0; k < repeat; ++k) {
      without = std::min(without, once(target, procedure, month, false).run);
      const Timing t = once(target, procedure, month, true);
      with = std::min(with, t.run);
      proof = std::min(proof, t.proof);
    }
    std::printf("%-34s %9.2f %9.2f %9.2f %9.2f %6.1f%%\n", title, without, with, with - without,
                proof, 100 * proof / with);
  }
  std::printf(
      "(best of %d; month %d, every voucher; share: the proof's statement to the end of "
      "the run, of the run with it)\n",
      repeat, month);
  return 0;
}
