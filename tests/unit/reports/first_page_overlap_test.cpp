// The first page of every built report, upright and landscape, on the golden fixtures: no two
// texts may be drawn over each other, as the PDF draws them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
};

const BuiltReport kReports[] = {
    {"ccosum", "TNLG:RPTMCNCCO", "Centro de Costo Sumario"},
    {"sqlcco", "TNLG:RPTMCNCCODET", "Centro de Costo Detallado"},
    {"sqlcco", "TNLG:RPTMCNTER", "Centro de Costo Tercero Detallado"},
    {"concept", "TNLG:RPTMCNCPT", "Centro de Costo Concepto Detallado"},
    {"concept", "TNLG:RPTMCNCPTD", "Concepto Detallado"},
    {"concept", "TNLG:RPTMCNCPTS", "Concepto Sumario"},
    {"sqlcco", "TNLG:RPTMCNTERSU", "Tercero Sumario"},
    {"concept", "KAPO:RPTMCNCTASUM", "Cuenta Sumario"},
    {"concept", "KAPO:RPTMCNCTADET", "Cuenta Detallado"},
    {"sqlcco", "KAPO:RPTMCNCCORES", "Cuenta Ccosto Resumido"},
    {"rptmcn", "TNLG:RPTMCN", "Clasificado por el Usuario"},
    {"concept", "TNLG:RPTMCNCPTCTA", "Concepto Cuenta Detallado"},
    {"ctaempdpto", "KAPO:RPTMCNCTAEMPDPTO", "Cuenta Depto Empleado"},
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
    m.call(r.procedure);
    EXPECT_EQ(m.outcome, Outcome::Completed) << m.outcomeMessage;
    return m.lastDocument;
  }

  fs::path work_;
};

// The page header's texts stand on whole lines: two of them are on one line or a line apart
// (the compact header's lines are the detail lines' 146), never half a line off.
void expectWholeLines(const runtime::Document& doc) {
  const runtime::Page page = doc.pages[0];
  ASSERT_FALSE(page.lines.empty());
  int rule = page.lines.front().y1;  // the header's rule, over the detail area
  for (const auto& l : page.lines) rule = std::min(rule, l.y1);
  std::vector<const runtime::TextRun*> header;
  for (const auto& t : page.texts)
    if (t.y < rule && t.text.find_first_not_of(' ') != std::string::npos) header.push_back(&t);
  for (std::size_t i = 0; i < header.size(); ++i)
    for (std::size_t j = i + 1; j < header.size(); ++j) {
      const int apart = std::abs(header[i]->y - header[j]->y);
      EXPECT_TRUE(apart == 0 || apart >= 146)
          << "\"" << header[i]->text << "\" at " << header[i]->y << " and \"" << header[j]->text
          << "\" at " << header[j]->y;
    }
}

TEST_F(FirstPages, NoTwoTextsOverlap) {
  for (const BuiltReport& r : kReports) {
    for (bool landscape : {false, true}) {
      SCOPED_TRACE(std::string(r.type) + (landscape ? ", landscape" : ", upright"));
      auto doc = run(r, landscape);
      ASSERT_TRUE(doc);
      ASSERT_FALSE(doc->pages.empty());
      expectWholeLines(*doc);
      const auto boxes = runtime::textBoxes(*doc, 0);
      EXPECT_GT(boxes.size(), 10u);
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Inside the paper as printed.
        EXPECT_GE(boxes[i].x, 0) << describe(boxes[i]);
        EXPECT_LE(boxes[i].x + boxes[i].width, doc->paperWidth) << describe(boxes[i]);
        EXPECT_LE(boxes[i].y + boxes[i].height, doc->paperHeight) << describe(boxes[i]);
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
          EXPECT_FALSE(overlap(boxes[i], boxes[j]))
              << describe(boxes[i]) << " and " << describe(boxes[j]);
      }
    }
  }
}

}  // namespace
}  // namespace kapor
