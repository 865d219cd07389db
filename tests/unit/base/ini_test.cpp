/*
 * Checks IniFile against real files: what set keeps in memory, what save writes, what reload or a
 * second IniFile reads back, and what the errors say. Each test works in a folder of its own that
 * the fixture makes and removes. Results are compared as whole file texts, as values through get,
 * or as exception messages. Two tests also count the folder's entries after a save, so a leftover
 * temporary file would show.
 */
#include "base/ini.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kapor {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Other exception types pass through and fail the test; a call that throws nothing gives a text in
// which no path is found.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps runs at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("kapor_ini_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t filesIn(const fs::path& d) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(d), {}));
  }
  fs::path dir_;
};

TEST_F(IniFileTest, MissingFileIsEmptyAndSaveCreatesItsFolders) {
  fs::path p = dir_ / "a" / "b" / "KAPOR.INI";
  IniFile ini(p.string());
  EXPECT_FALSE(ini.has("INFORME", "DEFAULT"));
  EXPECT_EQ(ini.get("INFORME", "DEFAULT", "Centro de Costo Tercero Detallado"),
            "Centro de Costo Tercero Detallado");

  ini.set("INFORME", "DEFAULT", "Concepto Sumario");
  // Holds an equals sign, quotes and letters beyond ASCII: only the first equals sign of the line
  // may split it.
  ini.set("INFORME", "FILTRO", "MCN:TIPO = \"DB\" & \"Año ñ\"");
  ini.set("INFORME", "ORDEN", "");
  ini.save();

  IniFile again(p.string());
  EXPECT_EQ(again.get("INFORME", "DEFAULT"), "Concepto Sumario");
  EXPECT_EQ(again.get("INFORME", "FILTRO"), "MCN:TIPO = \"DB\" & \"Año ñ\"");
  EXPECT_TRUE(again.has("INFORME", "ORDEN"));
  // A key with an empty value is present, so the default x is not used.
  EXPECT_EQ(again.get("INFORME", "ORDEN", "x"), "");
  EXPECT_EQ(again.get("informe", "default"), "Concepto Sumario");
  EXPECT_EQ(filesIn(p.parent_path()), 1u);
}

TEST_F(IniFileTest, SaveKeepsCommentsOrderAndPermissions) {
  fs::path p = dir_ / "orvenclf.ini";
  writeAll(p,
           "; settings of the movement reports\n"
           "[INFORME]\n"
           "; last report run\n"
           "DEFAULT=Centro de Costo Sumario\n"
           "FILTRO=\"A\" & \"B\"\n"
           "\n"
           "[OTRA]\n"
           "clave=valor\n");
  ::chmod(p.c_str(), 0640);
  IniFile ini(p.string());
  ini.set("INFORME", "DEFAULT", "Cuenta Sumario");
  ini.set("INFORME", "RPMTO", "MCN:CCOSTO");
  ini.set("NUEVA", "x", "1");
  ini.save();
  // Saving lays the file out anew: two blank lines before a section that has text above it, one
  // before a comment inside a section. RPMTO joins the end of its section and NUEVA the end of the
  // file.
  const std::string expected =
      "; settings of the movement reports\n"
      "\n"
      "\n"
      "[INFORME]\n"
      "\n"
      "; last report run\n"
      "DEFAULT=Cuenta Sumario\n"
      "FILTRO=\"A\" & \"B\"\n"
      "RPMTO=MCN:CCOSTO\n"
      "\n"
      "\n"
      "[OTRA]\n"
      "clave=valor\n"
      "\n"
      "\n"
      "[NUEVA]\n"
      "x=1\n";
  EXPECT_EQ(readAll(p), expected);
  // Saving what was read must not grow the file.
  IniFile(p.string()).save();
  EXPECT_EQ(readAll(p), expected);
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mode set before loading must survive the save, even if the file on disk is replaced by a
  // new one.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, ReloadDropsUnsavedChangesAndReadsOtherWriters) {
  fs::path p = dir_ / "k.ini";
  writeAll(p, "[INFORME]\nDEFAULT=uno\n");
  IniFile ini(p.string());
  ini.set("INFORME", "DEFAULT", "sin guardar");
  // Changes the file behind the open object, which still holds its unsaved value.
  writeAll(p, "[INFORME]\nDEFAULT=dos\nFROMINF=lista\n");
  ini.reload();
  EXPECT_EQ(ini.get("INFORME", "DEFAULT"), "dos");
  EXPECT_EQ(ini.get("INFORME", "FROMINF"), "lista");
}

TEST_F(IniFileTest, EntriesThatWouldAddLinesAreRefused) {
  fs::path p = dir_ / "k.ini";
  writeAll(p, "[INFORME]\nDEFAULT=uno\n");
  IniFile ini(p.string());
  // Written as it stands, this value would put a second DEFAULT line into the section.
  EXPECT_THROW(ini.set("INFORME", "FILTRO", "x\nDEFAULT=otro"), BaseError);
  EXPECT_THROW(ini.set("INFORME", "FILTRO", "x\rDEFAULT=otro"), BaseError);
  // The length is given because a plain C string would end at the NUL.
  EXPECT_THROW(ini.set("INFORME", "FILTRO", std::string("x\0y", 3)), BaseError);
  // Would read back as key A with the value B=v.
  EXPECT_THROW(ini.set("INFORME", "A=B", "v"), BaseError);
  EXPECT_THROW(ini.set("INFORME", "", "v"), BaseError);
  EXPECT_THROW(ini.set("INFORME", "[X]", "v"), BaseError);
  EXPECT_THROW(ini.set("INFORME", ";c", "v"), BaseError);
  EXPECT_THROW(ini.set("X]\n[Y", "k", "v"), BaseError);
  ini.save();
  EXPECT_EQ(readAll(p), "[INFORME]\nDEFAULT=uno\n");
}

TEST_F(IniFileTest, FailuresNameTheFileAndTheReason) {
  fs::path blocker = dir_ / "plain";
  writeAll(blocker, "not a folder");
  std::string target = (blocker / "KAPOR.INI").string();
  IniFile inBadFolder(target);
  // The path runs through a plain file, yet opening and setting succeed; the error comes from
  // save.
  inBadFolder.set("S", "k", "v");
  std::string msg = errorOf([&] { inBadFolder.save(); });
  EXPECT_NE(msg.find(target), std::string::npos) << msg;
  EXPECT_NE(msg.find("Not a directory"), std::string::npos) << msg;

  // A folder where the file should be: it can be neither read nor replaced.
  fs::path folder = dir_ / "folder.ini";
  fs::create_directories(folder / "inside");
  msg = errorOf([&] { IniFile unreadable(folder.string()); });
  EXPECT_NE(msg.find(folder.string()), std::string::npos) << msg;
  EXPECT_NE(msg.find("Is a directory"), std::string::npos) << msg;
}

// Fault injection: the file-size limit makes the write fail halfway; the old file must stay
// whole and no temporary file may be left behind.
TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
  fs::path p = dir_ / "k.ini";
  const std::string old = "[INFORME]\nDEFAULT=uno\n";
  writeAll(p, old);
  IniFile ini(p.string());
  ini.set("INFORME", "FILTRO", std::string(4000, 'x'));

  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process; ignored, the write fails with an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit drops, so it can be raised again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string msg = errorOf([&] { ini.save(); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_NE(msg.find(p.string()), std::string::npos) << msg;
  EXPECT_NE(msg.find("File too large"), std::string::npos) << msg;
  EXPECT_EQ(readAll(p), old);
  EXPECT_EQ(filesIn(dir_), 1u);

  ini.save();  // works again once the disk has room
  // The failed save kept the change in memory, so the second one needs no new set.
  EXPECT_EQ(IniFile(p.string()).get("INFORME", "FILTRO"), std::string(4000, 'x'));
}

}  // namespace
}  // namespace kapor
