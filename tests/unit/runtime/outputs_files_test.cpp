// Page images, page files and list, the delimited file's encoding and the export writers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/picture.hpp"
#include "output/encoding.hpp"
#include "output/export.hpp"
#include "output/export_writers.hpp"
#include "output/page_files.hpp"
#include "output/wmf.hpp"
#include "runtime/delimited.hpp"
#include "runtime/render.hpp"

namespace kapor::runtime {
namespace {

namespace fs = std::filesystem;

// Gives a test a directory of its own and removes it with all its contents when the object goes
// out of scope, also when a failed ASSERT leaves the test early. Hand it on by reference: a copy
// would delete the directory at its own end.
struct TempFolder {
  fs::path path;
  TempFolder() {
    // mkdtemp writes the name it chose over the X's, so it needs a string of its own that it may
    // change.
    std::string t = (fs::temp_directory_path() / "kapor-outputs-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempFolder() { fs::remove_all(path); }
  // Returns a string rather than a path, so the result can be joined with + into file names and
  // shell commands.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Binary mode, so line ends and windows-1252 bytes compare exactly. A file that cannot be opened
// reads as an empty string, so comparing with "" does not show that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::string& path, const std::string& bytes) {
  // The stream is a temporary: it is closed at the end of the statement, so the bytes are in the
  // file before the caller's next step. Earlier content is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the status of std::system, which is 0 only when the command ran and succeeded. The text
// goes to the shell as it is, so the paths put in it must hold no blanks or shell characters.
int run(const std::string& command) { return std::system(command.c_str()); }

// Reads a little-endian word. The casts matter where char is signed: a byte such as 0xCD would
// otherwise widen to a negative number and spoil the high bits. The caller makes sure that at + 1
// is inside the string.
std::uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Low word first, so the bytes D7 CD C6 9A read as 0x9AC6CDD7.
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }

// The structure a strict reader needs: placeable key and checksum, a header whose size is the
// file's, records whose sizes add up, none larger than the header's maximum, EOF last.
std::string wmfProblem(const std::string& b) {
  // 22 bytes of placeable header and 18 of standard header make 40, so the reads at fixed offsets
  // below stay inside the string.
  if (b.size() < 40) return "too short";
  if (u32(b, 0) != 0x9AC6CDD7u) return "no placeable key";
  std::uint32_t sum = 0;
  // The checksum is the XOR of the ten words before it, bytes 0 to 19, and is itself the word at
  // byte 20.
  for (std::size_t i = 0; i < 10; ++i) sum ^= u16(b, 2 * i);
  if (sum != u16(b, 20)) return "placeable checksum";
  const std::size_t h = 22;
  // The header gives its own size in 16-bit words: 9 words are the 18 bytes skipped before the
  // first record.
  if (u16(b, h) != 1 || u16(b, h + 2) != 9) return "header type or size";
  // The size in the header is in words and leaves out the placeable header, hence times 2 plus 22.
  if (static_cast<std::size_t>(u32(b, h + 6)) * 2 + h != b.size()) return "header file size";
  const std::uint32_t maxRecord = u32(b, h + 12);
  std::size_t at = h + 18;
  // The starting values are not those of an EOF record, so a file with headers and no records
  // fails the last check.
  std::uint32_t lastFunction = 0xFFFF, lastSize = 0;
  while (at < b.size()) {
    // A record starts with a four-byte size and a two-byte function, and both must be there before
    // they are read.
    if (at + 6 > b.size()) return "record past the end";
    lastSize = u32(b, at);
    lastFunction = u16(b, at + 4);
    // A record's size is in words and counts its own three-word head. A smaller value is refused
    // before it is used to advance, since a size of 0 would keep the loop on the same record for
    // ever.
    if (lastSize < 3 || at + lastSize * 2 > b.size()) return "record size";
    if (lastSize > maxRecord) return "record larger than the header's maximum";
    at += lastSize * 2;
  }
  // EOF is function 0 with nothing after its head, so three words. The loop keeps the last record
  // it saw, which is the one that ends the file.
  if (lastFunction != 0 || lastSize != 3) return "EOF is not last";
  return {};
}

// Pages that differ only in their texts ("pagina1" and "Total100" on the first, "pagina2" and
// "Total200" on the second), so a page rendered from the wrong index is noticed. Each has plain
// and bold right-aligned text, a line and an image.
Document threePages() {
  Document d;
  for (int p = 1; p <= 3; ++p) {
    Page page;
    TextRun t;
    t.x = 354;
    t.y = 400;
    t.width = 3000;
    t.height = 167;
    t.text = "Centro de Costo pagina" + std::to_string(p);
    page.texts.push_back(t);
    // The first text is already copied into the page, so the same object is reused: the second
    // keeps its x, width and height and changes only what is set here.
    t.y = 800;
    t.align = Align::Right;
    t.font.family = "Arial";
    t.font.bold = true;
    t.text = "Total" + std::to_string(p * 100);
    page.texts.push_back(t);
    page.lines.push_back({354, 1000, 8135, 1000, 10});
    page.images.push_back({354, 100, 900, 560, ""});  // the built-in logo
    d.pages.push_back(page);
  }
  return d;
}

TEST(OutputsWmf, EachPageIsWellFormedAndRendersItsTexts) {
  TempFolder dir;
  Document doc = threePages();
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    std::string wmf = dir / ("p" + std::to_string(i) + ".wmf");
    renderWmfPage(doc, i, wmf);
    // The number is added to the finished file, total first and then the page. The structure is
    // checked after this step, so it covers sizes and checksum as the marking leaves them.
    markPageNumber(wmf, 3, static_cast<int>(i + 1));
    ASSERT_EQ(wmfProblem(slurp(wmf)), "") << wmf;
    std::string svg = dir / ("p" + std::to_string(i) + ".svg");
    // Needs wmf2svg on the PATH; without it the command fails and so does the test.
    ASSERT_EQ(run("wmf2svg -o " + svg + " " + wmf + " 2>/dev/null"), 0);
    std::string s = slurp(svg);
    const Page page = doc.pages[i];
    for (const auto& t : page.texts) EXPECT_NE(s.find(t.text), std::string::npos) << t.text;
    EXPECT_NE(s.find(std::to_string(i + 1) + "/3"), std::string::npos) << "page number mark";
    // The mark of another page must be absent: the first page is searched for "2/3", the others
    // for "1/3".
    EXPECT_EQ(s.find(std::to_string(i == 0 ? 2 : 1) + "/3"), std::string::npos);
  }
}

TEST(OutputsWmf, AFailedWriteNamesTheFileAndLeavesNothing) {
  Document doc = threePages();
  // Caught by hand instead of with EXPECT_THROW because the message matters: it must hold both the
  // path and the system's reason for the failure.
  try {
    renderWmfPage(doc, 0, "/nonexistent-kapor-dir/p.wmf");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-kapor-dir/p.wmf"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
  // /dev/full can be opened but refuses what is written to it, so this covers a failure while
  // writing, where the missing folder above covers one while opening.
  EXPECT_THROW(renderWmfPage(doc, 0, "/dev/full"), std::runtime_error);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));  // a failed page never removes a device
}

TEST(OutputsPageFiles, SkippedImagesKeepConsecutiveNumbersAndTheListNamesThem) {
  TempFolder dir;
  spit(dir / "a.wmf", "page one");
  spit(dir / "b.wmf", "");  // empty: skipped
  spit(dir / "c.wmf", "page three");
  const std::string base = dir / "rep";
  const std::string geometry = "#REPORT,AT(354,1573,7781,8667),PAPER(PAPER:USER,8500,11000)#DETAIL,AT(,,,146)";
  auto names = writePageFiles({dir / "a.wmf", dir / "b.wmf", dir / "missing.wmf", dir / "c.wmf"},
                              base, geometry);
  // Numbers are given to the pages copied, not to the places in the input: c.wmf is fourth in the
  // list but becomes 002, because the empty and the missing file use up no number.
  ASSERT_EQ(names, (std::vector<std::string>{base + "001.wmf", base + "002.wmf"}));
  EXPECT_EQ(slurp(base + "001.wmf"), "page one");
  EXPECT_EQ(slurp(base + "002.wmf"), "page three");
  EXPECT_FALSE(fs::exists(base + "003.wmf"));
  // The list is the geometry on the first line, then the full path of each page in order, every
  // line ended by a newline.
  EXPECT_EQ(slurp(base + ".wsy"), geometry + "\n" + base + "001.wmf\n" + base + "002.wmf\n");

  // Nothing copied: no list, and the earlier run's list is gone.
  EXPECT_TRUE(writePageFiles({dir / "b.wmf"}, base, geometry).empty());
  EXPECT_FALSE(fs::exists(base + ".wsy"));
}

TEST(OutputsPageFiles, AnUnwritableBaseFailsWithoutAList) {
  TempFolder dir;
  spit(dir / "a.wmf", "page one");
  spit(dir / "notafolder", "x");
  // One base lies in a folder that does not exist, the other beneath a regular file. Neither can
  // be opened by any user, root included, which a folder with its write permission removed would
  // not ensure.
  for (const std::string& base : std::vector<std::string>{"/nonexistent-kapor-dir/rep", dir / "notafolder/rep"}) {
    try {
      writePageFiles({dir / "a.wmf"}, base, "#REPORT");
      FAIL() << base;
    } catch (const std::runtime_error& e) {
      // The error names the page being written, the first one, and not just the base.
      EXPECT_NE(std::string(e.what()).find(base + "001.wmf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(base + ".wsy"));
  }
}

TEST(OutputsDelimited, EncodingsAndWriteErrors) {
  TempFolder dir;
  {
    DelimitedFile f(dir / "u.syt");
    // The picture's width of 15 includes the sign and the point: a minus, eleven digits, the point
    // and two decimals.
    f.writeLine("Compañía," + formatNumber(-1234.5, "n015.2") + ",");
    // The file has its name only after close, so slurp must come later.
    f.close();
  }
  EXPECT_EQ(slurp(dir / "u.syt"), "Compañía,-00000001234.50,\n");
  {
    DelimitedFile f(dir / "w.syt", TextEncoding::Windows1252);
    f.writeLine("Compañía €5 ✓");
    f.close();
  }
  // The three UTF-8 bytes of the check mark become a single "?". The literal is split after \xED
  // and \x80 because a hex escape takes in every hex digit that follows, and "a" and "5" would be
  // read as part of it.
  EXPECT_EQ(slurp(dir / "w.syt"), "Compa\xF1\xED" "a \x80" "5 ?\n");
  EXPECT_EQ(utf8ToWindows1252("a\xC3"), "a?");  // a cut sequence is not read past the end

  {
    // Fields holding a comma or a quote are quoted (RFC 4180); control characters are blanks,
    // so a record is one line; every other field goes as it is.
    DelimitedFile f(dir / "q.syt");
    // Each field is followed by a comma, the last one too, so the empty field shows as two commas
    // together. CR and LF become one blank each, which gives the two blanks in "Linea  Dos";
    // blanks at the ends of a field are kept and do not cause quoting.
    f.writeRecord({"Sueldos, marzo", "Dijo \"hola\"", "Linea\r\nDos", "510506", "",
                   formatNumber(-1234.5, "n015.2"), "  con blancos  "});
    // writeLine blanks control characters as well but quotes nothing: its text is a line already
    // delimited by the caller.
    f.writeLine("Otra\nlinea,");
    f.close();
  }
  EXPECT_EQ(slurp(dir / "q.syt"),
            "\"Sueldos, marzo\",\"Dijo \"\"hola\"\"\",Linea  Dos,510506,,-00000001234.50,  con "
            "blancos  ,\nOtra linea,\n");
  {
    DelimitedFile f(dir / "empty.syt");
    // Closing without having written a line still produces the file, with no bytes.
    f.close();
  }
  EXPECT_TRUE(fs::exists(dir / "empty.syt"));
  EXPECT_EQ(fs::file_size(dir / "empty.syt"), 0u);

  // Which call meets the error depends on buffering, so the writes and the close share one try.
  // About 200 kB are written, and the failure must come out of one of them.
  DelimitedFile full("/dev/full");
  try {
    for (int i = 0; i < 2000; ++i) full.writeLine(std::string(100, 'x'));
    full.close();
    FAIL() << "a full disk went unnoticed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos);
  }
}

// The file takes its name only when closed: a run abandoned before (cancelled, failed) leaves
// the previous file whole and no temporary file beside it. A pipe is refused, not waited on.
TEST(OutputsDelimited, OnlyAClosedFileReplacesThePreviousOneAndPipesAreRefused) {
  TempFolder dir;
  spit(dir / "r.syt", "bueno,\n");
  {
    DelimitedFile f(dir / "r.syt");
    f.writeLine("a medias,");
    // While the new file is being written, a reader of the name still gets the previous one.
    EXPECT_EQ(slurp(dir / "r.syt"), "bueno,\n");
  }  // never closed
  EXPECT_EQ(slurp(dir / "r.syt"), "bueno,\n");
  {
    DelimitedFile f(dir / "r.syt");
    f.writeLine("a medias,");
    // Giving up explicitly must have the same result as being destroyed unclosed.
    f.discard();
  }
  EXPECT_EQ(slurp(dir / "r.syt"), "bueno,\n");
  std::size_t files = 0;
  // Adds 1 for each regular file. The total of 1 is r.syt alone, so neither of the two abandoned
  // runs left anything behind.
  for (const auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  {
    DelimitedFile f(dir / "r.syt");
    f.writeLine("nuevo,");
    f.close();
  }
  EXPECT_EQ(slurp(dir / "r.syt"), "nuevo,\n");

  // Nothing reads this pipe. An ordinary open for writing would wait for a reader, so if the
  // refusal were lost the test would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "p.syt").c_str(), 0600), 0);
  EXPECT_THROW(DelimitedFile(dir / "p.syt"), std::runtime_error);
}

// windows-1252 holds the Spanish letters but not every character: the file gets "?" for what
// it cannot hold, and the warning names the first record that lost something, and what.
TEST(OutputsDelimited, Windows1252WarnsNamingTheRecordForWhatItCannotHold) {
  TempFolder dir;
  struct Case {
    std::vector<std::string> lines;
    std::string file;     // as written
    std::string warning;  // after the file's name; empty = none
  };
  // Records count from 1. In the second case records 2 and 4 lose characters: the warning quotes
  // those of record 2 only and adds the count of 2, which is left out when a single record is
  // affected. A stray byte is shown as an escape, and a character lost twice in a record is quoted
  // once, in order of first appearance.
  const Case cases[] = {
      {{"Año,Señor,€,¿?"}, "A\xF1o,Se\xF1or,\x80,\xBF?\n", ""},
      {{"uno,", "Ω 2,", "tres", "✓Ω"},
       "uno,\n? 2,\n"
       "tres\n??\n",
       ": el registro 2 tiene \"Ω\", que windows-1252 no tiene; se escribió \"?\" (2 registros "
       "perdieron caracteres así)"},
      {{"a\xC3", "b"},
       "a?\nb\n",
       ": el registro 1 tiene \"\\xC3\", que windows-1252 no tiene; se escribió \"?\""},
      {{"ok", "✓ y ✗ y ✓"},
       "ok\n? y ? y ?\n",
       ": el registro 2 tiene \"✓✗\", que windows-1252 no tiene; se escribió \"?\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    // The cases share one name, so each close also replaces the file of the case before.
    const std::string path = dir / "w.syt";
    DelimitedFile f(path, TextEncoding::Windows1252);
    for (const auto& l : c.lines) f.writeLine(l);
    f.close();
    EXPECT_EQ(slurp(path), c.file);
    // The warning begins with the file's path; when nothing was lost it is empty, without even the
    // path.
    EXPECT_EQ(f.encodingWarning(), c.warning.empty() ? "" : path + c.warning);
  }
  // UTF-8 holds everything.
  DelimitedFile u(dir / "u.syt");
  u.writeLine("✓Ω");
  u.close();
  EXPECT_EQ(u.encodingWarning(), "");
}

// ---- export ----

struct Sample {
  std::vector<ExportColumn> columns{{1, "Cuenta", 100, "@s20"},
                                    {2, "Descripción", 100, "@s40"},
                                    {3, "Debitos", 100, "@n17.2"},
                                    {4, "Creditos", 100, "@n17.2"}};
  // Values chosen to be mistaken for something else: account codes that look like numbers, a text
  // that looks like a formula, and one with markup characters. They must come back as plain text,
  // while the amounts stay numbers.
  std::vector<ExportRow> data{{std::string("510506"), std::string("Sueldos & <salarios>"), 1234.5, 0.0},
                              {std::string("-237005"), std::string("=SUM(A1)"), -10.25, 99.0}};
};

TEST(OutputsExport, ParameterRowsFollowTheColumns) {
  Sample s;
  // The first entry is the columns' numbers in order with a comma after each, the last included.
  EXPECT_EQ(exportParameters(s.columns),
            (std::vector<std::string>{"1,2,3,4,", ";", "Spanish", "", "1", "", "4",
                                      "HTML|EXCEL|WORD|ASCII|XML|", "REPORT"}));
}

TEST(OutputsExport, PicturesAsNumberFormatsAndAsciiCells) {
  struct {
    const char* picture;
    const char* format;
  } formats[] = {{"@n17.2", "#,##0.00"}, {"@n15", "#,##0"}, {"n015.2", "000000000000.00"},
                 {"@s20", ""},           {"", ""}};
  // The digits after the picture's point set the decimals. A zero before the width asks for
  // leading zeros: "n015.2" gives twelve zeros, the point and two more, 15 characters in all. Text
  // and empty pictures give no number format.
  for (const auto& f : formats) EXPECT_EQ(spreadsheetNumberFormat(f.picture), f.format) << f.picture;

  struct {
    ExportCell cell;
    const char* ascii;
  } cells[] = {{std::string("=1+1"), "\"'=1+1\""}, {std::string("+57"), "\"'+57\""},
               {std::string("-x"), "\"'-x\""},      {std::string("@SUM"), "\"'@SUM\""},
               {std::string("a\"b"), "\"a\"\"b\""}, {std::string("a=b"), "\"a=b\""},
               {-1234.5, "-1234.5"}};
  // Texts are quoted and their inner quotes doubled. One that starts with =, +, - or @ also gets
  // an apostrophe, so a spreadsheet does not take it for a formula; an = further in does not
  // count. A number is written bare, even with a minus in front.
  for (const auto& c : cells) EXPECT_EQ(asciiCell(c.cell), c.ascii);
}

TEST(OutputsExport, XlsxKeepsNumbersAsNumbersAndTextsAsStrings) {
  TempFolder dir;
  Sample s;
  const std::string file = dir / "e.xlsx";
  // The format's name is given in lower case here and in capitals elsewhere; both are accepted.
  // The three heading lines fill rows 1 to 3, the column titles are on row 5, the data on 6 and 7
  // and the totals on 8, which is where the script looks.
  writeExport("excel", s.columns, s.data, "Report the CPC", file,
              {"Industrias Prueba S.A.S.", "Cuenta Sumario", "Marzo de 2026"});
  const std::string py = dir / "check.py";
  // The workbook is loaded with its formulas, not their results, so a total reads as "=SUM(C6:C7)"
  // and the text "=SUM(A1)" is told from a formula by its data type.
  spit(py,
       "import sys, openpyxl\n"
       "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
       "rows = list(ws.iter_rows(values_only=True))\n"
       // Who, what and when above the columns; the column titles frozen under them.
       "assert [r[0] for r in rows[:3]] == ['Industrias Prueba S.A.S.', 'Cuenta Sumario',\n"
       "                                    'Marzo de 2026'], rows[:3]\n"
       "assert rows[4] == ('Cuenta', 'Descripción', 'Debitos', 'Creditos'), rows[4]\n"
       "assert ws.freeze_panes == 'A6', ws.freeze_panes\n"
       "assert rows[5] == ('510506', 'Sueldos & <salarios>', 1234.5, 0), rows[5]\n"
       "assert rows[6] == ('-237005', '=SUM(A1)', -10.25, 99), rows[6]\n"
       "assert ws['C6'].data_type == 'n' and ws['B7'].data_type == 's'\n"
       "assert ws['C6'].number_format == '#,##0.00', ws['C6'].number_format\n"
       // A totals row of formulas over the rows, under the label.
       "assert rows[7][:2] == ('Total', None), rows[7]\n"
       "assert ws['C8'].value == '=SUM(C6:C7)' and ws['D8'].value == '=SUM(D6:D7)'\n"
       "assert ws['C8'].number_format == '#,##0.00'\n"
       // Letter paper, as wide as the page.
       "assert ws.page_setup.paperSize == 1, ws.page_setup.paperSize\n"
       // One page wide (fitToWidth left out means 1), as many pages down as the rows need.
       "assert ws.sheet_properties.pageSetUpPr.fitToPage\n"
       "assert ws.page_setup.fitToWidth in (None, 1), ws.page_setup.fitToWidth\n"
       "assert ws.page_setup.fitToHeight == 0\n");
  // A failed assert in the script ends Python with a nonzero status, which is all the test sees;
  // the details go to stderr. Python needs openpyxl installed.
  EXPECT_EQ(run("/usr/bin/python3 " + py + " " + file), 0);
}

// Amounts keep their cents in every format people read, whatever decimals the column's
// picture gives ("@n15" is a whole-number picture of the reports' export columns).
TEST(OutputsExport, AmountsKeepTheirCentsInEveryFormat) {
  TempFolder dir;
  const std::vector<ExportColumn> cols{{1, "Comprobante", 100, "@s20"}, {2, "Debito", 100, "@n15"}};
  const std::vector<ExportRow> data{{std::string("000100"), 254577.67}};
  // Two decimals are added only to a number picture that has none; one with decimals, or a text
  // picture, comes back unchanged.
  EXPECT_EQ(amountPicture("@n15"), "@n15.2");
  EXPECT_EQ(amountPicture("@n17.2"), "@n17.2");
  EXPECT_EQ(amountPicture("@s20"), "@s20");
  for (const char* f : {"HTML", "WORD", "EXCEL"})
    writeExport(f, cols, data, "t", dir / (std::string("e") + exportExtension(f)));
  // The angle brackets make the match cover the whole cell, so extra digits or a rounded amount
  // would not pass.
  EXPECT_NE(slurp(dir / "e.html").find(">254,577.67<"), std::string::npos);
  const std::string py = dir / "check.py";
  // The two formats differ: the Word cell holds the formatted text, while the Excel cell holds the
  // number itself and shows the cents through its number format. If no cell has the value, the
  // index [0] fails and so does the script.
  spit(py,
       "import sys, zipfile, openpyxl\n"
       "doc = zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode()\n"
       "assert '>254,577.67<' in doc, doc\n"
       "ws = openpyxl.load_workbook(sys.argv[2]).active\n"
       "cell = [c for r in ws.iter_rows() for c in r if c.value == 254577.67][0]\n"
       "assert cell.number_format == '#,##0.00', cell.number_format\n");
  EXPECT_EQ(run("/usr/bin/python3 " + py + " " + (dir / "e.docx") + " " + (dir / "e.xlsx")), 0);
}

TEST(OutputsExport, XlsxContinuesOnANewSheetPastTheRowLimit) {
  TempFolder dir;
  std::vector<ExportColumn> cols{{1, "N", 100, "@n10"}};
  // The title row, a blank one and the column titles, then the rows; two rows are kept for
  // the totals. One row more than the first sheet holds goes on the second.
  const std::size_t fits = static_cast<std::size_t>(kSheetRows) - 3 - 2;
  // One sheet's worth of rows plus one, the smallest number that needs a second sheet.
  std::vector<ExportRow> data(fits + 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = {1.0};
  const std::string file = dir / "big.xlsx";
  // No heading lines are passed, so the title takes the first row of the sheet.
  writeExport("EXCEL", cols, data, "big", file);
  const std::string py = dir / "check.py";
  // Opened read-only so that openpyxl streams the nearly full first sheet. That sheet has 3 rows
  // above the data and its own sum below, so it ends at row fits + 4. The second has its single
  // row at 4, its own sum at 5, and at 6 the grand total, which adds the two sheets' sums.
  spit(py,
       "import sys, openpyxl\n"
       "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
       "assert wb.sheetnames == ['Hoja1', 'Hoja2'], wb.sheetnames\n"
       "second = list(wb['Hoja2'].iter_rows(values_only=True))\n"
       "assert second[:4] == [('big',), (None,), ('N',), (1,)], second\n"
       "assert second[4] == ('=SUM(A4:A4)',), second\n"
       "assert second[5] == (\"='Hoja1'!A" +
           std::to_string(fits + 4) +
           "+'Hoja2'!A5\",), second\n"
           "assert wb['Hoja1'].max_row == " +
           std::to_string(fits + 4) + "\n");
  EXPECT_EQ(run("/usr/bin/python3 " + py + " " + file), 0);
}

TEST(OutputsExport, XmlAndHtmlParseAndHoldTheCells) {
  TempFolder dir;
  Sample s;
  writeExport("XML", s.columns, s.data, "Report & co", dir / "e.xml");
  writeExport("HTML", s.columns, s.data, "Report & co", dir / "e.html");
  const std::string py = dir / "check.py";
  // Real parsers undo the escaping, so the & and < must come back as they were given. XML carries
  // the amount as a plain number with its type, HTML as people read it, with separators and two
  // decimals.
  spit(py,
       "import sys, xml.etree.ElementTree as ET, html.parser\n"
       "root = ET.parse(sys.argv[1]).getroot()\n"
       "assert root.tag == 'export' and root.get('title') == 'Report & co'\n"
       "cols = root.findall('columns/column')\n"
       "assert [c.get('title') for c in cols][1] == 'Descripción'\n"
       "rows = root.findall('rows/row')\n"
       "assert len(rows) == 2\n"
       "c = rows[0].findall('cell')\n"
       "assert c[1].text == 'Sueldos & <salarios>' and c[1].get('type') == 'text'\n"
       "assert c[2].get('type') == 'number' and float(c[2].text) == 1234.5\n"
       "cells = []\n"
       "class P(html.parser.HTMLParser):\n"
       "  def handle_data(self, d): cells.append(d)\n"
       "P().feed(open(sys.argv[2], encoding='utf-8').read())\n"
       "assert 'Sueldos & <salarios>' in cells and '1,234.50' in cells, cells\n");
  EXPECT_EQ(run("/usr/bin/python3 " + py + " " + (dir / "e.xml") + " " + (dir / "e.html")), 0);
}

TEST(OutputsExport, DocxIsAValidPackage) {
  TempFolder dir;
  Sample s;
  const std::string file = dir / "e.docx";
  writeExport("WORD", s.columns, s.data, "Report the CPC", file);
  // The zip's CRCs and the XML parts, checked by an independent reader.
  const std::string py = dir / "check.py";
  // testzip returns None when every entry matches its CRC. The names are compared as a whole set,
  // so an extra part fails as much as an absent one.
  spit(py,
       "import sys, zipfile, xml.etree.ElementTree as ET\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "assert z.testzip() is None\n"
       "assert set(z.namelist()) == {'[Content_Types].xml', '_rels/.rels', 'word/document.xml'}\n"
       "doc = ET.fromstring(z.read('word/document.xml'))\n"
       "w = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
       "texts = [t.text for t in doc.iter(w + 't')]\n"
       "assert 'Sueldos & <salarios>' in texts and '1,234.50' in texts, texts\n");
  ASSERT_EQ(run("/usr/bin/python3 " + py + " " + file), 0);
  // The package checks above have already run by now; only the conversion depends on soffice being
  // installed.
  if (run("command -v soffice >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "libreoffice is not installed: the .docx conversion check is skipped";
  }
  // soffice writes the result to the current folder, hence the cd. HOME points at the temporary
  // folder so that its profile is created there and goes away with it, leaving the user's own
  // alone.
  ASSERT_EQ(run("cd " + dir.path.string() + " && HOME=" + dir.path.string() +
                " soffice --headless --convert-to txt:Text " + file + " >/dev/null 2>&1"),
            0);
  std::string txt = slurp(dir / "e.txt");
  EXPECT_NE(txt.find("Sueldos & <salarios>"), std::string::npos) << txt;
}

TEST(OutputsExport, UnknownFormatAndUnwritableFileAreErrors) {
  Sample s;
  EXPECT_THROW(writeExport("PDF", s.columns, s.data, "t", "/tmp/x"), std::runtime_error);
  // Each format must report the path it could not write, whichever way it builds its file.
  for (const char* f : {"EXCEL", "HTML", "WORD", "ASCII", "XML"}) {
    try {
      writeExport(f, s.columns, s.data, "t", "/nonexistent-kapor-dir/e");
      FAIL() << f;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("/nonexistent-kapor-dir/e"), std::string::npos) << f;
    }
  }
}

// ---- links planted in a shared folder ----

// Someone who may write in the output folder plants links to a file of the user's at every
// name a writer could pick for its temporary file (the names once were the target, ".tmp", the
// process number and a counter), and at the delimited file's own name. No writer may write
// through them: the planted file keeps its bytes, and each output is a file of its own.
TEST(PlantedLinks, NoWriterWritesThroughALinkItDidNotMake) {
  Sample s;
  // outputs serves twice: links are planted around these names before write runs, and the same
  // names are examined afterwards.
  struct Writer {
    const char* name;
    std::vector<std::string> outputs;  // relative to the folder
    std::function<void(const TempFolder&)> write;
  };
  const Document doc = threePages();
  const std::vector<Writer> writers = {
      {"page files",
       {"rep001.wmf", "rep.wsy"},
       [&](const TempFolder& d) {
         // The page image is only the source for writePageFiles, so it is not among the outputs.
         renderWmfPage(doc, 0, d / "page.wmf");
         writePageFiles({d / "page.wmf"}, d / "rep", "#REPORT");
       }},
      {"pdf", {"r.pdf"}, [&](const TempFolder& d) { renderPdf(doc, d / "r.pdf"); }},
      {"excel",
       {"e.xlsx"},
       [&](const TempFolder& d) { writeExport("EXCEL", s.columns, s.data, "t", d / "e.xlsx"); }},
      {"html",
       {"e.html"},
       [&](const TempFolder& d) { writeExport("HTML", s.columns, s.data, "t", d / "e.html"); }},
      {"word",
       {"e.docx"},
       [&](const TempFolder& d) { writeExport("WORD", s.columns, s.data, "t", d / "e.docx"); }},
      {"ascii",
       {"e.txt"},
       [&](const TempFolder& d) { writeExport("ASCII", s.columns, s.data, "t", d / "e.txt"); }},
      {"xml",
       {"e.xml"},
       [&](const TempFolder& d) { writeExport("XML", s.columns, s.data, "t", d / "e.xml"); }},
      {"delimited",
       {"r.syt"},
       [&](const TempFolder& d) {
         DelimitedFile f(d / "r.syt");
         f.writeLine("linea,");
         f.close();
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    // A new folder for each writer, so no link or file of one case is met by the next.
    TempFolder dir;
    const std::string victim = dir / "victim";
    spit(victim, "precious");
    for (const auto& out : w.outputs) {
      const std::string path = dir / out;
      fs::create_symlink(victim, path + ".planted");  // the folder holds other links too
      // Only here is the output's own name already a link, so the delimited file has to replace it
      // and not open it.
      if (out == "r.syt") fs::create_symlink(victim, path);
      for (int n = 0; n < 3000; ++n) {
        // The writers run in this process, so getpid() gives the very number such a name would
        // carry. The range of 3000 leaves room for a counter already advanced by earlier tests,
        // and the second link covers a name with .xlsx added.
        const std::string old = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(n);
        fs::create_symlink(victim, old);
        fs::create_symlink(victim, old + ".xlsx");
      }
    }
    try {
      w.write(dir);
    } catch (const std::exception& e) {
      // Recorded without stopping the test, so the remaining writers are still tried.
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(slurp(victim), "precious");
    for (const auto& out : w.outputs) {
      // symlink_status looks at the name itself. Following the link would find the planted regular
      // file, which is not empty either, and both checks would pass with no output written.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / out))) << out;
      EXPECT_GT(fs::file_size(dir / out), 0u) << out;
    }
  }
}

}  // namespace
}  // namespace kapor::runtime
