/*
 * Imports CSV files into a small SQLite table and checks both the rows that arrive and the exact
 * message when a file is refused. The fixture puts one row in the table beforehand, so a count of
 * 1 after a failed import proves that nothing was added and nothing lost. The other tests bound
 * the memory used by a huge line, in a child process, and fill the disk midway through an import
 * by way of a wrapper around SQLite's file layer. The last ones cover identity numbers and the
 * indexes of a table loaded while empty.
 */
#include "data/import.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kapor::data {
namespace {

namespace fs = std::filesystem;

// The database and the CSV file share one base path and differ in their ending.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    base_ = (fs::temp_directory_path() /
             ("kapor_import_test_" + std::to_string(getpid()) + "_" + std::to_string(n++)))
                .string();
    cleanup();
    db_ = openDatabase(base_ + ".db", true);
    for (const auto& s : ddl(table_, Dialect::Sqlite)) db_->exec(s);
    // A row from before: a failed import must leave it and add nothing.
    db_->exec("INSERT INTO KIMP (CODIGO, NOMBRE) VALUES ('0009', 'Previo')");
  }
  void TearDown() override {
    // Close before deleting. The full-disk test also resets and reopens db_ itself, so the pointer
    // must be left in a state that can be reset here.
    db_.reset();
    cleanup();
  }
  void cleanup() {
    std::error_code ec;
    for (const char* s : {".db", ".db-wal", ".db-shm", ".csv"}) fs::remove(base_ + s, ec);
  }

  // Each call overwrites the same file. The stream is a temporary that closes at the end of its
  // statement, so the content is written out before the path is returned.
  std::string csv(std::string_view content) {
    std::ofstream(base_ + ".csv", std::ios::binary) << content;
    return base_ + ".csv";
  }

  // CODIGO|NOMBRE|VALOR|CANT|NOTA of every imported row, in key order.
  std::string rows() {
    // The row from SetUp is left out. In SQL a NULL joined to text gives NULL, so the expected
    // lines also show that columns absent from the file hold an empty text or 0 and not NULL.
    auto c = db_->query(
        "SELECT CODIGO || '|' || NOMBRE || '|' || VALOR || '|' || CANT || '|' || NOTA "
        "FROM KIMP WHERE CODIGO <> '0009' ORDER BY CODIGO");
    std::string out;
    while (c->next()) out += std::string(c->text(0)) + "\n";
    return out;
  }

  std::string count() {
    auto c = db_->query("SELECT COUNT(*) FROM KIMP");
    c->next();
    return std::string(c->text(0));
  }

  // The widest column, NOTA with 20 characters, sets the longest field the reader accepts: 20
  // times four bytes is the 80 in the messages below.
  const TableDef table_{"KIMP",
                        {{"CODIGO", FieldType::Text, 4},
                         {"NOMBRE", FieldType::Text, 10},
                         {"VALOR", FieldType::Real, 0},
                         {"CANT", FieldType::Long, 0},
                         {"NOTA", FieldType::Text, 20}},
                        {"CODIGO"},
                        {}};
  std::string base_;
  std::unique_ptr<Database> db_;
};

TEST_F(Import, QuotedFieldsBomCrlfAndASubsetOfColumns) {
  // The header matches whatever its case and the blanks around its names, and NOTA is missing from
  // it. In the rows a doubled quote stands for one, a line break inside quotes is kept, a blank
  // line is no record, an empty number is 0, and the last record needs no line end.
  const auto path =
      csv("\xEF\xBB\xBF"
          "codigo,Nombre , VALOR,cant\r\n"
          "0001,\"Pérez, Ana\",1234.56,3\r\n"
          "0002,\"Dice \"\"no\"\"\",-0.5,\r\n"
          "\r\n"
          "0003,\"Ab\r\nCd\",,+7\r\n"
          "0004,ÁÉÍÓÚáéíóñ  ,  12 ,-2\r\n"
          "0005,,0.1,0");
  EXPECT_EQ(importCsv(*db_, table_, path).rows, 5u);
  EXPECT_EQ(rows(),
            "0001|Pérez, Ana|1234.56|3|\n"
            "0002|Dice \"no\"|-0.5|0|\n"
            "0003|Ab\r\nCd|0.0|7|\n"
            "0004|ÁÉÍÓÚáéíóñ|12.0|-2|\n"
            "0005||0.1|0|\n");
}

TEST_F(Import, SemicolonSeparatesWhenTheHeaderHasNoComma) {
  // With semicolons as separators a comma is ordinary text: c,d needs no quotes, while a;b does.
  const auto path = csv("CODIGO;NOMBRE;VALOR\n0001;\"a;b\";1.5\n0002;c,d;2\n");
  EXPECT_EQ(importCsv(*db_, table_, path).rows, 2u);
  EXPECT_EQ(rows(), "0001|a;b|1.5|0|\n0002|c,d|2.0|0|\n");
}

// Each bad file names the line where the bad record starts, and imports nothing, even the good
// rows before it.
TEST_F(Import, BadRowIsReportedWithItsLineAndNothingIsImported) {
  using namespace std::string_literals;
  // One byte more than the 80 a field may take.
  const std::string longText(81, 'x');
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"CODIGO,VALOR\n0001,1\n0002\n", ":3: 1 campos donde el encabezado tiene 2"},
      {"CODIGO,VALOR\n0001,1\n0002,1,2\n", ":3: más campos que los 2 del encabezado"},
      {"CODIGO,VALOR\n0001,1\n0002,1,,,,,,,,,,,,,,,,,,,,,,,\n",
       ":3: más campos que los 2 del encabezado"},
      {"A,B,C,D,E,F\n", ":1: más campos que los 5 de la tabla KIMP"},
      // A field stops at the widest column (20 characters of four bytes at most).
      {"CODIGO,NOMBRE\n0001,x\n0002," + longText + "\n",
       ":3: el campo 2 es más largo de lo que cabe en la columna más ancha de KIMP (80 bytes)"},
      {"CODIGO,NOMBRE\n0001,\"" + longText + "\"\n",
       ":2: el campo 2 es más largo de lo que cabe en la columna más ancha de KIMP (80 bytes)"},
      {"CODIGO,NOMBRE\n0001,\"a\n" + longText + "\"\n",
       ":2: el campo 2 es más largo de lo que cabe en la columna más ancha de KIMP (80 bytes)"},
      // One sign, and a NUL is not a blank.
      {"CODIGO,VALOR\n0001,+-1\n", ":2: VALOR: no es un número: '+-1'"},
      {"CODIGO,VALOR\n0001,++1\n", ":2: VALOR: no es un número: '++1'"},
      {"CODIGO,CANT\n0001,+-1\n", ":2: CANT: no es un número entero: '+-1'"},
      {"CODIGO,VALOR\n0001,1\0\n"s, ":2: VALOR: no es un número: '1\\x00'"},
      {"CODIGO,CANT\n0001,\0\x31\n"s, ":2: CANT: no es un número entero: '\\x001'"},
      {"CODIGO,VALOR\n0001,1\n0002,1.2.3\n", ":3: VALOR: no es un número: '1.2.3'"},
      {"CODIGO,VALOR\n0001,nan\n", ":2: VALOR: no es un número: 'nan'"},
      {"CODIGO,CANT\n0001,2.5\n", ":2: CANT: no es un número entero: '2.5'"},
      {"CODIGO,NOMBRE\n0001,ÁÉÍÓÚáéíóúñX\n", ":2: NOMBRE: 12 caracteres, más que sus 10"},
      {"CODIGO,NOMBRE\n0001,\xC3\x28\n", ":2: NOMBRE: no es texto UTF-8 válido"},
      {"CODIGO,NOMBRE\n0001,\"a\nb\"\n\n0002,\"x\"y\n",
       ":5: texto después de la comilla de cierre del campo 2"},
      {"CODIGO,NOMBRE\n0001,ab\"c\n", ":2: una comilla dentro del campo sin comillas 2"},
      {"CODIGO,NOMBRE\n0001,x\n0002,\"abc\n0003,y\n", ":3: un campo entre comillas no se cierra"},
      {"CODIGO\n0001\n0001\n", ":3: UNIQUE constraint failed: KIMP.CODIGO"},
      {"CODIGO\n0001\n0009\n", ":3: UNIQUE constraint failed: KIMP.CODIGO"},
      {"CODIGO,COLOR\n0001,rojo\n", ":1: columna desconocida COLOR para la tabla KIMP"},
      {"CODIGO,codigo\n0001,0002\n", ":1: la columna codigo está dos veces"},
      {"", ":1: no hay fila de encabezado"},
  };
  for (const auto& k : cases) {
    const auto path = csv(k.content);
    try {
      importCsv(*db_, table_, path);
      // Notes the failure and goes on, so one file wrongly accepted does not hide the cases after
      // it.
      ADD_FAILURE() << "imported: " << k.content.substr(0, 100);
    } catch (const ImportError& e) {
      EXPECT_EQ(e.what(), path + k.error);
    }
    // Checked after each case, because a row left by one would make the following ones misleading.
    EXPECT_EQ(count(), "1") << k.content.substr(0, 100);
  }
  EXPECT_EQ(rows(), "");
}

// Memory stays bounded whatever a line holds: each import runs in a child process allowed 64 MB
// more address space than it starts with, on lines that would need far more to be held whole.
TEST_F(Import, AHugeLineIsRefusedInBoundedMemory) {
  const struct {
    std::string start;
    char fill;
    std::size_t bytes;
    const char* error;
  } cases[] = {
      {"CODIGO,NOMBRE\n0001,", ',', std::size_t{8} << 20,
       ":2: más campos que los 2 del encabezado"},
      {"CODIGO,NOMBRE\n0001,", 'x', std::size_t{100} << 20,
       ":2: el campo 2 es más largo de lo que cabe en la columna más ancha de KIMP (80 bytes)"},
      {"CODIGO,NOMBRE\n0001,\"", '\n', std::size_t{100} << 20,
       ":2: el campo 2 es más largo de lo que cabe en la columna más ancha de KIMP (80 bytes)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    {
      std::ofstream out(base_ + ".csv", std::ios::binary);
      out << k.start;
      // Written a megabyte at a time, so the test does not hold the whole line in its own memory
      // either.
      const std::string chunk(1 << 20, k.fill);
      for (std::size_t i = 0; i < k.bytes; i += chunk.size()) out << chunk;
      out << "\n";
    }
    const std::string path = base_ + ".csv";
    // The limit is set in a child because it also lowers the hard limit, which an ordinary process
    // cannot raise again; the tests that follow must not run under it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      long pages = 0;
      // The first number in statm is the size of the address space in pages. The limit is that
      // size in bytes plus 64 MB, so it does not depend on how large the test program already is.
      std::ifstream("/proc/self/statm") >> pages;
      const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (64u << 20);
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_AS, &r);
      // Stays 4 if an exception of another type arrives, since the last handler leaves it alone.
      // The child ends with _exit, which skips destructors and the fixture's TearDown; otherwise
      // it would delete files the parent still uses.
      int code = 4;
      try {
        // The child opens its own connection: one SQLite connection must not be carried across a
        // fork.
        auto db = openDatabase(base_ + ".db", false);
        importCsv(*db, table_, path);
        code = 3;
      } catch (const ImportError& e) {
        // Zero only for the very message expected. Any other import error is printed, as the
        // parent sees nothing but the exit code.
        code = e.what() == path + k.error ? 0 : 1;
        if (code) std::fprintf(stderr, "%s\n", e.what());
      } catch (const std::bad_alloc&) {
        code = 2;
      } catch (...) {
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // False when a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status)) << "the import died";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: another error, 2: out of memory, 3: imported, 4: another exception";
    EXPECT_EQ(count(), "1");
  }
}

// A disk that fills up: once `full`, every write of every database file opened after install()
// fails as a full disk does.
struct FillingDisk {
  // The default file layer, which does the real work. These are static because SQLite keeps
  // pointers to vfs and methods and calls through them without a FillingDisk object.
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};
  static inline bool full = false;

  // SQLite allocates szOsFile bytes for each file. The wrapper's sqlite3_file takes the front and
  // the real layer's file follows directly, at f + 1.
  static sqlite3_file* in(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(f + 1); }
  static const sqlite3_io_methods& m(sqlite3_file* f) { return *in(f)->pMethods; }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    const int rc = real->xOpen(real, name, in(f), flags, out);
    // SQLite calls xClose even after a failed open if pMethods is set, and does not if it is null.
    // Following the real file's pointer makes the wrapper be closed exactly when the real file
    // must be.
    f->pMethods = in(f)->pMethods ? &methods : nullptr;
    return rc;
  }

  static void install() {
    real = sqlite3_vfs_find(nullptr);
    // Starting from a copy leaves all that is not about open files, such as deleting, to the real
    // functions.
    vfs = *real;
    vfs.zName = "kapor_filling_disk";
    // Room for both parts; without the first term the real file would run past the end of the
    // allocation.
    vfs.szOsFile = static_cast<int>(sizeof(sqlite3_file)) + real->szOsFile;
    vfs.xOpen = open;
    // Version 3 promises the shared-memory calls that WAL needs and the fetch calls, so all of
    // them are filled in below. They are passed on unchecked, so the wrapped layer must offer them
    // too.
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) { return m(f).xClose(in(f)); };
    methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
      return m(f).xRead(in(f), p, n, at);
    };
    // The flag is read at each write, so files already open begin to fail as soon as it is set.
    methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
      return full ? SQLITE_FULL : m(f).xWrite(in(f), p, n, at);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return m(f).xTruncate(in(f), n); };
    methods.xSync = [](sqlite3_file* f, int flags) { return m(f).xSync(in(f), flags); };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return m(f).xFileSize(in(f), n); };
    methods.xLock = [](sqlite3_file* f, int l) { return m(f).xLock(in(f), l); };
    methods.xUnlock = [](sqlite3_file* f, int l) { return m(f).xUnlock(in(f), l); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return m(f).xCheckReservedLock(in(f), r);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return m(f).xFileControl(in(f), op, a);
    };
    methods.xSectorSize = [](sqlite3_file* f) { return m(f).xSectorSize(in(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return m(f).xDeviceCharacteristics(in(f));
    };
    methods.xShmMap = [](sqlite3_file* f, int pg, int size, int extend, void volatile** p) {
      return m(f).xShmMap(in(f), pg, size, extend, p);
    };
    methods.xShmLock = [](sqlite3_file* f, int at, int n, int flags) {
      return m(f).xShmLock(in(f), at, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) { m(f).xShmBarrier(in(f)); };
    methods.xShmUnmap = [](sqlite3_file* f, int del) { return m(f).xShmUnmap(in(f), del); };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
      return m(f).xFetch(in(f), at, n, p);
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
      return m(f).xUnfetch(in(f), at, p);
    };
    // The 1 makes it the default, used by connections that name no file layer.
    sqlite3_vfs_register(&vfs, 1);
  }
  // To be called once the connections opened through the wrapper are closed. The real layer was
  // still registered; registering it again makes it the default once more.
  static void uninstall() {
    full = false;
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

// The disk fills while rows go in: SQLite ends the whole transaction, and the import says the
// disk is full (not that its savepoint is gone) and keeps nothing.
TEST_F(Import, AFullDiskIsReportedAsSuch) {
  std::string content = "CODIGO,NOMBRE,NOTA\n";
  // Starting at 10 keeps clear of the code 0009 already in the table, and stopping before 9000
  // keeps the longest note at exactly the 20 characters of NOTA. No row can fail for a reason
  // other than the disk.
  for (int i = 10; i < 9000; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%04d,Nombre,Nota de la fila %d\n", i, i);
    content += row;
  }
  const auto path = csv(content);
  db_.reset();
  // The soft heap limit below only holds while the library counts its memory, which the
  // backend leaves off for speed; with no connection open it can be turned back on.
  ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
  // SQLite refuses this setting once initialised, hence the shutdown before it. It must also come
  // before install(), whose sqlite3_vfs_find initialises the library again.
  ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1), SQLITE_OK);
  FillingDisk::install();
  // Little memory: the page cache spills to the disk in the middle of the import.
  const sqlite3_int64 heap = sqlite3_soft_heap_limit64(256 << 10);
  std::string error;
  try {
    // Opened while there is still room, so that the failure falls in the import. Being local to
    // the try block, the connection is closed before uninstall() on success and on failure alike.
    auto db = openDatabase(base_ + ".db", false);
    FillingDisk::full = true;
    importCsv(*db, table_, path);
    error = "(imported)";
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Puts back the limit that was in force, which the earlier call returned.
  sqlite3_soft_heap_limit64(heap);
  FillingDisk::uninstall();
  // Tests for a prefix. The line number is left open, since it depends on when the cache first
  // spills to the disk.
  EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
  EXPECT_NE(error.find(": database or disk is full"), std::string::npos) << error;
  // Opened again through the real layer, so the count shows what the file itself holds after the
  // failure.
  db_ = openDatabase(base_ + ".db", false);
  EXPECT_EQ(count(), "1");
}

TEST_F(Import, MissingFileIsAnErrorNamingIt) {
  // SetUp has removed any file of this name and this test writes none.
  const std::string path = base_ + ".csv";
  try {
    importCsv(*db_, table_, path);
    FAIL();
  } catch (const ImportError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": no se pudo abrir: No such file or directory");
  }
}

TEST_F(Import, IdentityLeftOutIsNumberedByTheDatabase) {
  // A table of its own, as KIMP has a text key and nothing for the database to number.
  const TableDef postings{
      "KMOVI", {{"ID", FieldType::Long, 0}, {"CCOSTO", FieldType::Text, 4}}, {"ID"}, {}};
  for (const auto& s : ddl(postings, Dialect::Sqlite)) db_->exec(s);
  EXPECT_EQ(importCsv(*db_, postings, csv("CCOSTO\nA\nB\nC\n")).rows, 3u);
  // The inner SELECT puts the rows in ID order before they are joined; the result shows that the
  // numbers follow the order of the file.
  auto c =
      db_->query("SELECT group_concat(ID || CCOSTO, ' ') FROM (SELECT * FROM KMOVI ORDER BY ID)");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "1A 2B 3C");
}

// An empty table is loaded with its indexes built at the end; they are there afterwards, and
// still there when the import fails.
TEST_F(Import, IndexesOfAnEmptyTableSurviveLoadAndFailure) {
  const TableDef indexed{"KIDX",
                         {{"CODIGO", FieldType::Text, 4}, {"GRUPO", FieldType::Text, 2}},
                         {"CODIGO"},
                         {{"KIDX_GRUPO", {"GRUPO", "CODIGO"}, {}}}};
  for (const auto& s : ddl(indexed, Dialect::Sqlite)) db_->exec(s);
  // MAX makes this one row even when there is no such index, and COALESCE turns its NULL into
  // 'none'.
  auto indexSql = [&] {
    auto c = db_->query("SELECT COALESCE(MAX(sql), 'none') FROM sqlite_master WHERE name = ?",
                        {std::string("KIDX_GRUPO")});
    c->next();
    return std::string(c->text(0));
  };
  const std::string original = indexSql();
  ASSERT_NE(original, "none");

  // Fails at the second record, which has a field too many, after a good one has been read. The
  // table is empty again afterwards, so the next import also starts from an empty table.
  EXPECT_THROW(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0001,A\n0002,B,C\n")), ImportError);
  EXPECT_EQ(indexSql(), original);
  EXPECT_EQ(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0001,B\n0002,A\n0003,B\n")).rows, 3u);
  EXPECT_EQ(indexSql(), original);
  // INDEXED BY makes SQLite refuse the statement if it cannot use that index. The answer therefore
  // comes from the index as built after the load, and shows that it holds the new rows and not
  // just the right definition.
  auto c = db_->query(
      "SELECT group_concat(CODIGO, ' ') FROM KIDX INDEXED BY KIDX_GRUPO WHERE GRUPO = 'B'");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->text(0), "0001 0003");
  // Into a table that has rows the indexes stay as they are.
  EXPECT_EQ(importCsv(*db_, indexed, csv("CODIGO,GRUPO\n0004,B\n")).rows, 1u);
  EXPECT_EQ(indexSql(), original);
}

}  // namespace
}  // namespace kapor::data
