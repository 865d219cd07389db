// Every field at its widest: a blank between two texts on a line, identifiers printed whole and
// totals of tens of billions that fit, on every page, upright and landscape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/database.hpp"
#include "data/import.hpp"
#include "data/schema.hpp"
#include "frame/module.hpp"
#include "registry/registry.hpp"
#include "runtime/render.hpp"
#include "ui/batch_ui.hpp"

namespace kapor {
namespace {

namespace fs = std::filesystem;

struct BuiltReport {
  const char* fixture;
  const char* procedure;
  const char* type;  // GLO:INF_MCN, as the main window leaves it
  // The one voucher of the reports called by the provisions window, with the payroll period
  // the suite holds; nullptr for the others.
  const char* voucher = nullptr;
};


// Two boxes overlap when they share more than a sliver both across and down.
bool overlap(const runtime::TextBox& a, const runtime::TextBox& b) {
  constexpr int kSlack = 3;  // thousandths of an inch: texts that only touch do not count
  return a.x + a.width > b.x + kSlack && b.x + b.width > a.x + kSlack &&
         a.y + a.height > b.y + kSlack && b.y + b.height > a.y + kSlack;
}

std::string describe(const runtime::TextBox& b) {
  return "\"" + b.text + "\" at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ") " +
         std::to_string(b.width) + " x " + std::to_string(b.height);
}

class FirstPages : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("kapor_first_pages_" + std::to_string(getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  // A database holding one golden fixture, with the rights naming the user who runs.
  std::unique_ptr<data::Database> fixture(const std::string& name) {
    const std::string path = (work_ / (name + ".db")).string();
    fs::remove(path);
    auto db = data::openDatabase(path, true);
    data::createSchema(*db);
    for (const auto& entry :
         fs::directory_iterator(fs::path(KAPOR_SOURCE_DIR) / "tests/fixtures" / name)) {
      if (entry.path().extension() != ".csv") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string csv = text.str();
      for (auto at = csv.find("@USER@"); at != std::string::npos; at = csv.find("@USER@"))
        csv.replace(at, 6, db->sessionUser());
      const fs::path copy = work_ / entry.path().filename();
      std::ofstream(copy) << csv;
      data::importCsv(*db, data::table(entry.path().stem().string()), copy.string());
    }
    return db;
  }

  // The report's pages as the command line runs it for March 2026, vouchers 000100-000200.
  std::shared_ptr<const runtime::Document> run(const BuiltReport& r, bool landscape) {
    DeviceChoice device;
    device.destination = "Pantalla";
    device.landscape = landscape;
    BatchUi ui(device, BatchOutputs{});
    Module m(fixture(r.fixture), ui, registered());
    m.init(nullptr, nullptr);
    auto cia = m.db().query("SELECT COMPANIA, NOMBRE, NIT FROM CIA ORDER BY COMPANIA");
    if (cia->next()) {
      m.sel.CIAUSR = std::string(cia->text(0));
      m.sel.EMPRESA = std::string(cia->text(1));
      m.sel.NIT = std::string(cia->text(2));
    }
    m.session.COMPANIA = m.sel.CIAUSR;
    m.sel.USUARIO = m.session.USUARIO;
    m.fixedNow = std::make_pair(Date{2026, 12, 22}, Time{9, 30, 0});
    m.sel.INF_MCN = r.type;
    m.sel.ANO_A = "2026";
    m.sel.MES_M = "03";
    m.sel.CMP_D = "000100";
    m.sel.CMP_H = "000200";
    if (r.voucher) {
      m.sel.COMPROBANTE = r.voucher;
      m.sel.DSCPRV = "Provisiones";
      m.sel.TIPO_NOM = "01";
      m.sel.CLASE_NOM = "02";
      m.sel.ANO = "2026";
      m.sel.MES = "03";
      m.sel.PRD = "02";
    }
    m.call(r.procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    return m.lastDocument;
  }

  fs::path work_;
};

// Every text of the page inside the paper as printed, none over another, and a blank at
// least (a character of the 12 cpi grid, 83) between two texts on one line, so that two
// fields never read as one.
void expectClearPage(const runtime::Document& doc, std::size_t page) {
  SCOPED_TRACE("page " + std::to_string(page + 1));
  constexpr int kBlank = 80;
  const auto boxes = runtime::textBoxes(doc, page);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const runtime::TextBox& a = boxes[i];
    EXPECT_GE(a.x, 0) << describe(a);
    EXPECT_LE(a.x + a.width, doc.paperWidth) << describe(a);
    EXPECT_LE(a.y + a.height, doc.paperHeight) << describe(a);
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const runtime::TextBox& b = boxes[j];
      EXPECT_FALSE(overlap(a, b)) << describe(a) << " and " << describe(b);
      const bool oneLine = a.y < b.y + b.height && b.y < a.y + a.height;
      if (!oneLine) continue;
      const int apart = std::max(b.x - (a.x + a.width), a.x - (b.x + b.width));
      EXPECT_GE(apart, kBlank) << describe(a) << " and " << describe(b);
    }
  }
}

// The fixture "wide" holds every field at the widest the reports take: vouchers, accounts,
// third parties, cost centres and employees of 20 and 30 characters, descriptions longer than
// any column, a company name of 100, and amounts of tens of billions. Two accounts share
// their first twelve characters.
constexpr const char* kVoucher = "000150ABCDEFGHIJKLMN";
constexpr const char* kAccount1 = "510506000001123456789012345678";
constexpr const char* kAccount2 = "510506000001223456789012345678";
constexpr const char* kThirdParty = "80010020012345678901";
constexpr const char* kCostCentre = "CC-ADMINISTRACION-01";
constexpr const char* kEmployee = "EMP00000000000000001";

std::string first(const char* s, std::size_t n) { return std::string(s).substr(0, n); }

struct WideReport {
  const char* procedure;
  const char* type;
  // Texts that must print whole (each identifier cut to its report's width, and how many
  // times at least: a line and its total show it twice).
  std::vector<std::pair<std::string, int>> whole;
  // The general total, which must fit: debit and credit.
  std::pair<const char*, const char*> total{"33,333,333,333.33", "44,444,444,444.44"};
};

TEST_F(FirstPages, WideFieldsKeepABlankBetweenThemAndIdentifiersPrintWhole) {
  const std::string v6 = first(kVoucher, 6), v20 = kVoucher, nit = first(kThirdParty, 12),
                    cc = kCostCentre, emp = first(kEmployee, 12);
  const std::string a20 = first(kAccount1, 20), b20 = first(kAccount2, 20);
  const std::vector<WideReport> reports = {
      {"TNLG:RPTMCNCCO", "Centro de Costo Sumario", {{v6, 1}, {cc, 1}}},
      {"TNLG:RPTMCNCCODET",
       "Centro de Costo Detallado",
       {{v20, 1}, {cc, 1}, {kAccount1, 1}, {kAccount2, 1}}},
      {"TNLG:RPTMCNTER",
       "Centro de Costo Tercero Detallado",
       {{v6, 2}, {cc, 1}, {a20, 1}, {b20, 1}, {nit, 2}}},
      {"TNLG:RPTMCNCPT",
       "Centro de Costo Concepto Detallado",
       {{v6, 1}, {cc, 1}, {"0001", 1}, {a20, 3}, {b20, 3}, {nit, 6}, {emp, 4}}},
      {"TNLG:RPTMCNCPTD",
       "Concepto Detallado",
       {{v6, 1}, {"0001", 1}, {a20, 3}, {b20, 3}, {nit, 6}, {emp, 4}}},
      {"TNLG:RPTMCNCPTS", "Concepto Sumario", {{v6, 1}, {"0001", 1}, {"0201", 1}}},
      {"TNLG:RPTMCNTERSU",
       "Tercero Sumario",
       {{v6, 2},
        {first(kAccount1, 16), 1},
        {first(kAccount2, 16), 1},
        {nit, 2},
        {"-11,111,111,111.11", 3}},
       {"0.00", "-11,111,111,111.11"}},
      {"KAPO:RPTMCNCTASUM", "Cuenta Sumario", {{v6, 1}, {a20, 1}, {b20, 1}}},
      {"KAPO:RPTMCNCTADET", "Cuenta Detallado", {{v6, 1}, {a20, 2}, {b20, 2}, {"0001", 1}}},
      {"KAPO:RPTMCNCCORES",
       "Cuenta Ccosto Resumido",
       {{v20, 1}, {a20, 2}, {b20, 2}, {first(kCostCentre, 15), 4}}},
      {"TNLG:RPTMCN",
       "Clasificado por el Usuario",
       {{v6, 4},
        {"DOC-0000", 4},
        {first(kAccount1, 16), 2},
        {first(kAccount2, 16), 2},
        {"T-0000000000", 4},
        {nit, 4},
        {cc, 4},
        {"0001", 2},
        {"-33,333,333,333.33", 1}},
       {"33,333,333,333.33", "-44,444,444,444.44"}},
      {"TNLG:RPTMCNCPTCTA",
       "Concepto Cuenta Detallado",
       {{v6, 1}, {"0001", 1}, {first(kAccount1, 21), 1}, {first(kAccount2, 21), 1}}},
  };
  for (const WideReport& w : reports) {
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(std::string(w.type) + (landscape ? ", landscape" : ", upright"));
      auto doc = run({"wide", w.procedure, w.type}, landscape);
      ASSERT_TRUE(doc);
      std::map<std::string, int> printed;
      for (std::size_t p = 0; p < doc->pages.size(); ++p) {
        expectClearPage(*doc, p);
        for (const auto& b : runtime::textBoxes(*doc, p)) ++printed[b.text];
      }
      for (const auto& [text, times] : w.whole)
        EXPECT_GE(printed[text], times) << "\"" << text << "\" printed whole";
      // The last texts of the last page: "Total General " and its two amounts.
      const auto last = runtime::textBoxes(*doc, doc->pages.size() - 1);
      ASSERT_GE(last.size(), 3u);
      EXPECT_EQ(last[last.size() - 3].text, "Total General");
      EXPECT_EQ(last[last.size() - 2].text, w.total.first);
      EXPECT_EQ(last[last.size() - 1].text, w.total.second);
    }
  }
}

}  // namespace
}  // namespace kapor
