/*
 * Writes the columns and rows of a report to a file as an Excel workbook, HTML, a Word document,
 * comma-separated text or XML. writeExport picks the writer by the name of the format, and the
 * picture helpers at the end decide how numbers look and how wide columns are. Every writer fills
 * a temporary target and commits it as its last step, so an error on the way, thrown as
 * OutputError, leaves no half-written file under the final name. The Excel writer lets
 * libxlsxwriter do the writing; the others go through OutFile, the Word one with a small zip
 * writer on top.
 */
#include "output/export_writers.hpp"

#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "base/files.hpp"
#include "base/picture.hpp"
#include "base/text.hpp"

namespace kapor::runtime {

namespace {

// Holds references only: the caller's vectors must outlive it, which they do because writeExport
// builds it for the length of one call.
struct Queues {
  const std::vector<ExportColumn>& columns;
  const std::vector<ExportRow>& data;
};

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw OutputError("no se pudo escribir " + path + ": " + why);
}

// A file written next to its final name and renamed into place once complete.
class OutFile {
 public:
  // path_ is declared before target_, so it is already filled when writeTarget reads it; swapping
  // the two members would hand over an unset string.
  explicit OutFile(std::string path) : path_(std::move(path)), target_(writeTarget(path_)) {
    const int fd = openTarget(target_);
    f_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f_) {
      // errno is saved first because close and discardTarget may change it. The clean-up happens
      // here since the destructor does not run for an object whose constructor throws.
      const int e = errno;
      if (fd >= 0) {  // a name we could not create is not ours to remove
        ::close(fd);
        discardTarget(target_);
      }
      fail(path_, std::strerror(e));
    }
  }
  // After an exception the file is still open: it is closed, then its target discarded. After a
  // commit f_ is null and done_ is set, so nothing happens. A commit that failed leaves f_ null
  // and done_ false, and only the target goes.
  ~OutFile() {
    if (f_) std::fclose(f_);
    if (!done_) discardTarget(target_);
  }
  // A copy would close the same FILE and discard the same target a second time.
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  void write(const std::string& s) { write(s.data(), s.size()); }
  void write(const char* p, std::size_t n) {
    // A short write may leave errno at 0; EIO then gives the message a reason.
    if (n && std::fwrite(p, 1, n, f_) != n) fail(path_, std::strerror(errno ? errno : EIO));
  }
  long tell() const { return std::ftell(f_); }
  void seek(long at) {
    if (std::fseek(f_, at, SEEK_SET) != 0) fail(path_, std::strerror(errno));
  }
  void seekEnd() {
    if (std::fseek(f_, 0, SEEK_END) != 0) fail(path_, std::strerror(errno));
  }
  // Must be the last call: f_ is null afterwards and write, seek and tell need it open. The file
  // is closed even when the flush failed, and f_ is cleared before anything can throw so that the
  // destructor does not close it again. The result of fclose counts too, as some disk errors only
  // show there.
  void commit() {
    bool ok = std::fflush(f_) == 0;
    int e = errno;
    ok = std::fclose(f_) == 0 && ok;
    if (!e) e = errno;
    f_ = nullptr;
    if (!ok) fail(path_, std::strerror(e ? e : EIO));
    if (int r = commitTarget(target_); r != 0) fail(path_, std::strerror(r));
    done_ = true;
  }

 private:
  std::string path_;
  WriteTarget target_;
  std::FILE* f_ = nullptr;
  bool done_ = false;
};

// Serves element text and attribute values alike, which is why the double quote is escaped as
// well.
std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Taken as unsigned so that UTF-8 bytes from 0x80 up pass the 0x20 test below; as a signed
    // char they would be negative and dropped.
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line breaks are not allowed in XML.
        if (c >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') out += ch;
    }
  }
  return out;
}

// nullptr means the cell holds a number; the writers use this as their test for text or amount.
// The pointer lives as long as the cell.
const std::string* textOf(const ExportCell& c) { return std::get_if<std::string>(&c); }

// Numbers as the column's picture shows them, for the formats read by people.
std::string shown(const ExportCell& cell, const ExportColumn* col) {
  if (const auto* t = textOf(cell)) return *t;
  double v = std::get<double>(cell);
  // "@n15" becomes "@n15.2" here. A cell beyond the last column, or a number under a text picture
  // such as "@s20", yields no number format and falls to the general form below, as does a picture
  // that formatNumber rejects.
  const std::string picture = col ? amountPicture(col->picture) : std::string();
  if (!spreadsheetNumberFormat(picture).empty()) {
    try {
      return trim(formatNumber(v, picture));
    } catch (const PictureError&) {
    }
  }
  // No numeric picture: still an amount with its cents, thousands apart.
  return trim(formatNumber(v, "n20.2"));
}

// Rows may hold more cells than there are columns, so callers must expect nullptr.
const ExportColumn* columnAt(const Queues& q, std::size_t i) {
  return i < q.columns.size() ? &q.columns[i] : nullptr;
}

// The widest of the column list and all rows. Arrays of this size can be indexed with any cell
// position of any row.
std::size_t width(const Queues& q) {
  std::size_t n = q.columns.size();
  for (const auto& r : q.data) n = std::max(n, r.size());
  return n;
}

// ---- Excel ----

// The column letters of a 0-based column: A ... Z, AA ...
std::string columnName(std::size_t i) {
  // Letters are digits from 1 to 26 with no zero, hence the shift by one in each round. For column
  // 27, i starts at 28: 27 % 26 = 1 gives B, then i = 27 / 26 = 1 gives A in front, so "AB".
  std::string n;
  for (++i; i > 0; i = (i - 1) / 26) n.insert(n.begin(), static_cast<char>('A' + (i - 1) % 26));
  return n;
}

// Fills one sheet after another, up to perSheet rows each, closing each with its own total row.
// With more than one sheet, the last also gets a general total that adds up the sheet totals. The
// target is committed only after the workbook has been closed without error.
void writeXlsx(const Queues& q, const std::string& title, const std::string& path,
               const ExportHeading& heading) {
  // The library opens the file by name: it does so in a folder of our own.
  const WriteTarget target = privateWriteTarget(path, "book.xlsx");
  if (target.tmp.empty()) fail(path, std::strerror(errno));
  const std::string& tmp = target.tmp;
  lxw_workbook_options options{};
  // In this mode a row can no longer be changed once a later one is started, so cells must be
  // written from the top down, as the loop below does.
  options.constant_memory = LXW_TRUE;  // rows go to disk as written, memory stays flat
  lxw_workbook* wb = workbook_new_opt(tmp.c_str(), &options);
  if (!wb) {
    discardTarget(target);
    fail(path, "no se pudo empezar el libro");
  }
  // workbook_close also frees the workbook, so it must run exactly once: here when something
  // throws, otherwise at the end, where closed is set. The workbook is closed before its target is
  // discarded.
  struct Guard {
    lxw_workbook* wb;
    const WriteTarget& target;
    bool closed = false;
    bool committed = false;
    ~Guard() {
      if (!closed) workbook_close(wb);
      if (!committed) discardTarget(target);
    }
  } guard{wb, target};
  lxw_doc_properties props{};
  // The title property is a plain char pointer, so it gets a writable copy.
  std::string t = title;
  props.title = t.data();
  workbook_set_properties(wb, &props);

  const std::size_t n = width(q);
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* big = workbook_add_format(wb);
  format_set_bold(big);
  format_set_font_size(big, 13);
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_bottom(head, LXW_BORDER_THIN);
  format_set_text_wrap(head);
  lxw_format* headRight = workbook_add_format(wb);  // over the amounts, aligned with them
  format_set_bold(headRight);
  format_set_bottom(headRight, LXW_BORDER_THIN);
  format_set_text_wrap(headRight);
  format_set_align(headRight, LXW_ALIGN_RIGHT);
  std::vector<lxw_format*> numFormats(n, nullptr), totalFormats(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    // A column without a description is treated as "@n20", which amountPicture turns into "@n20.2"
    // and the format into "#,##0.00".
    const ExportColumn* c = columnAt(q, i);
    // Every number is an amount: shown with its cents.
    const std::string f = spreadsheetNumberFormat(amountPicture(c ? c->picture : "@n20"));
    numFormats[i] = workbook_add_format(wb);
    format_set_num_format(numFormats[i], f.c_str());
    totalFormats[i] = workbook_add_format(wb);
    format_set_num_format(totalFormats[i], f.c_str());
    format_set_bold(totalFormats[i]);
    format_set_top(totalFormats[i], LXW_BORDER_THIN);
  }
  // The columns that hold numbers get a total; the first column that does not, the label.
  std::vector<bool> numeric(n, false);
  for (std::size_t i = 0; i < n; ++i)
    if (const ExportColumn* c = columnAt(q, i))
      numeric[i] = !spreadsheetNumberFormat(c->picture).empty();
  // A number found in the data marks its column too, so a column with a text picture, or with
  // none, still gets its total.
  for (const auto& r : q.data)
    for (std::size_t i = 0; i < r.size(); ++i)
      if (!textOf(r[i])) numeric[i] = true;
  // Ends at n when every column is numeric; the totals then stand without a label.
  std::size_t labelColumn = 0;
  while (labelColumn < n && numeric[labelColumn]) ++labelColumn;

  // Up to three heading lines; blank ones are skipped. The title steps in only when all three are
  // blank.
  std::vector<std::string> lines;
  for (const std::string* l : {&heading.company, &heading.report, &heading.period})
    if (!clip(*l).empty()) lines.push_back(clip(*l));
  if (lines.empty() && !clip(title).empty()) lines.push_back(clip(title));
  // Zero-based row of the first data row: the heading lines, a blank row if there are any, and the
  // column titles. Three lines give 3 + 1 + 1 = 5, with the titles on row 4; no lines give 1, with
  // the titles on row 0.
  const auto first = static_cast<lxw_row_t>(lines.size() + (lines.empty() ? 0 : 1) + 1);
  // Each sheet: heading, column titles, its rows, its total and room for the general total.
  const std::size_t perSheet = static_cast<std::size_t>(kSheetRows) - first - 2;

  lxw_error err = LXW_NO_ERROR;
  // Keeps the first error and ignores later ones, so the message names the cause and not what
  // followed from it. err is looked at after each data row and at the end of each sheet.
  auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR && err == LXW_NO_ERROR) err = e;
  };
  std::size_t next = 0;
  int sheetNo = 0;
  std::vector<std::string> sheetTotals;  // the total row of each sheet, for the general total
  std::vector<double> grand(n, 0);
  // The body runs at least once, so an export without rows still gets a sheet with headings and
  // totals.
  do {
    std::string name = "Hoja" + std::to_string(++sheetNo);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) fail(path, "no se pudo añadir una hoja");
    worksheet_set_paper(ws, 1);  // letter
    // One page wide and as many pages long as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_set_margins(ws, 0.5, 0.5, 0.6, 0.6);
    for (std::size_t i = 0; i < n; ++i) {
      const ExportColumn* c = columnAt(q, i);
      check(worksheet_set_column(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i),
                                 c ? exportColumnWidth(*c) : 12, nullptr));
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
      check(worksheet_write_string(ws, static_cast<lxw_row_t>(l), 0, lines[l].c_str(),
                                   l == 0 ? big : bold));
    const lxw_row_t titles = first - 1;
    for (std::size_t i = 0; i < n; ++i)
      if (const ExportColumn* c = columnAt(q, i))
        check(worksheet_write_string(ws, titles, static_cast<lxw_col_t>(i), c->title.c_str(),
                                     numeric[i] ? headRight : head));
    // The headings stay in view while scrolling, and the column titles are repeated on each
    // printed page.
    worksheet_freeze_panes(ws, first, 0);
    check(worksheet_repeat_rows(ws, titles, titles));
    lxw_row_t row = first;
    std::vector<double> sums(n, 0);
    const std::size_t end = std::min(q.data.size(), next + perSheet);
    for (; next < end; ++next, ++row) {
      const ExportRow& r = q.data[next];
      for (std::size_t i = 0; i < r.size(); ++i) {
        auto col = static_cast<lxw_col_t>(i);
        if (const auto* s = textOf(r[i])) {
          // An empty text leaves the cell unwritten.
          if (!s->empty()) check(worksheet_write_string(ws, row, col, s->c_str(), nullptr));
        } else {
          const double v = std::get<double>(r[i]);
          sums[i] += v;
          check(worksheet_write_number(ws, row, col, v, numFormats[i]));
        }
      }
      if (err != LXW_NO_ERROR) fail(path, lxw_strerror(err));
    }
    // The totals as formulas over the sheet's rows, with their values for readers that do not
    // calculate.
    if (labelColumn < n)
      check(worksheet_write_string(ws, row, static_cast<lxw_col_t>(labelColumn), "Total", bold));
    // row is the zero-based total row and thus also the one-based number of the last data row.
    // With first = 5 and ten data rows, row is 15 and the formula =SUM(B6:B15). Without data the
    // range would run backwards, so the formula is =0.
    for (std::size_t i = 0; i < n; ++i) {
      if (!numeric[i]) continue;
      const std::string c = columnName(i);
      const std::string f = row > first ? "=SUM(" + c + std::to_string(first + 1) + ":" + c +
                                              std::to_string(row) + ")"
                                        : "=0";
      check(worksheet_write_formula_num(ws, row, static_cast<lxw_col_t>(i), f.c_str(),
                                        totalFormats[i], sums[i]));
      grand[i] += sums[i];
    }
    sheetTotals.push_back("'" + name + "'!");
    // Only on the last sheet, and only when there are several; with one sheet its own total
    // already says it all.
    if (next >= q.data.size() && sheetNo > 1) {
      const lxw_row_t g = row + 1;
      if (labelColumn < n)
        check(worksheet_write_string(ws, g, static_cast<lxw_col_t>(labelColumn), "Total general",
                                     bold));
      for (std::size_t i = 0; i < n; ++i) {
        if (!numeric[i]) continue;
        std::string f = "=";
        // Every sheet's total stands on the row after its last data row.
        for (int s2 = 0; s2 < sheetNo; ++s2) {
          // All sheets but the last hold exactly perSheet rows and the last holds the rest. The
          // total's one-based row is first + rows + 1: 5 + 10 + 1 = 16 for the ten rows above. A
          // change to the sheet layout must be carried over here.
          const std::size_t rows =
              s2 + 1 < sheetNo ? perSheet : q.data.size() - perSheet * static_cast<std::size_t>(s2);
          f += (s2 ? "+" : "") + sheetTotals[static_cast<std::size_t>(s2)] + columnName(i) +
               std::to_string(first + rows + 1);
        }
        check(worksheet_write_formula_num(ws, g, static_cast<lxw_col_t>(i), f.c_str(),
                                          totalFormats[i], grand[i]));
      }
    }
    if (err != LXW_NO_ERROR) fail(path, lxw_strerror(err));
  } while (next < q.data.size());
  // Cleared so that the reason added below comes from the closing and not from some earlier call.
  errno = 0;
  lxw_error closeErr = workbook_close(wb);
  // Set before the result is checked: the workbook is gone even if closing failed, and the guard
  // must not close it again.
  guard.closed = true;
  if (closeErr != LXW_NO_ERROR) {
    std::string why = lxw_strerror(closeErr);
    if (errno) why += std::string(" (") + std::strerror(errno) + ")";
    fail(path, why);
  }
  if (int r = commitTarget(target); r != 0) fail(path, std::strerror(r));
  guard.committed = true;
}

// ---- HTML ----

void writeHtml(const Queues& q, const std::string& title, const std::string& path) {
  OutFile f(path);
  f.write("<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
          xmlEscape(title) +
          "</title>\n<style>table{border-collapse:collapse}td,th{border:1px solid #999;"
          "padding:2px 6px}td.n{text-align:right}</style>\n</head>\n<body>\n<table>\n<caption>" +
          xmlEscape(title) + "</caption>\n<thead><tr>");
  for (const auto& c : q.columns) f.write("<th>" + xmlEscape(c.title) + "</th>");
  f.write("</tr></thead>\n<tbody>\n");
  for (const auto& r : q.data) {
    std::string line = "<tr>";
    // Numbers carry the class n, which the style above aligns to the right. Cells beyond the last
    // column are written too, only without a heading.
    for (std::size_t i = 0; i < r.size(); ++i)
      line += (textOf(r[i]) ? "<td>" : "<td class=\"n\">") + xmlEscape(shown(r[i], columnAt(q, i))) +
              "</td>";
    f.write(line + "</tr>\n");
  }
  f.write("</tbody>\n</table>\n</body>\n</html>\n");
  f.commit();
}

// ---- Word: a WordprocessingML package in a zip of stored entries ----

class ZipWriter {
 public:
  // Call order: begin, any number of write calls and end for each entry, one entry at a time; then
  // finish once, and commit on the OutFile, which must outlive this object.
  explicit ZipWriter(OutFile& f) : f_(f) {}

  // The header goes out with CRC and sizes still zero. These fields have a fixed width, so end can
  // overwrite it in place without moving the data behind it.
  void begin(const std::string& name) {
    Entry e;
    e.name = name;
    e.offset = f_.tell();
    if (e.offset < 0) fail(name, std::strerror(errno));
    entries_.push_back(e);
    f_.write(localHeader(entries_.back()));
  }
  // Adds to the entry begun last. The size is checked before writing because the zip fields for it
  // have 32 bits.
  void write(const std::string& s) {
    Entry& e = entries_.back();
    e.crc = crc32(e.crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
    e.size += s.size();
    if (e.size > 0xFFFFFFFFull) throw OutputError("el documento pasa de 4 GB");
    f_.write(s);
  }
  // Back-patches the entry's CRC and sizes, known only now.
  void end() {
    const Entry& e = entries_.back();
    long here = f_.tell();
    f_.seek(e.offset);
    f_.write(localHeader(e));
    // Back behind the entry's data, or the next entry would be written over it.
    f_.seek(here);
  }
  // Writes the central directory, which repeats name, CRC and size of each entry with the offset
  // of its local header, and then the end record with the directory's count, size and start.
  // Readers find the entries through these, so every entry must have been ended before.
  void finish() {
    long start = f_.tell();
    std::string cd;
    for (const auto& e : entries_) {
      cd += u32(0x02014b50) + u16(20) + u16(20) + u16(0) + u16(0) + u16(0) + u16(0x21) +
            u32(e.crc) + u32(static_cast<std::uint32_t>(e.size)) +
            u32(static_cast<std::uint32_t>(e.size)) + u16(static_cast<std::uint16_t>(e.name.size())) +
            u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(static_cast<std::uint32_t>(e.offset)) +
            e.name;
    }
    f_.write(cd);
    auto count = static_cast<std::uint16_t>(entries_.size());
    f_.write(u32(0x06054b50) + u16(0) + u16(0) + u16(count) + u16(count) +
             u32(static_cast<std::uint32_t>(cd.size())) + u32(static_cast<std::uint32_t>(start)) +
             u16(0));
  }

 private:
  struct Entry {
    std::string name;
    long offset = 0;
    uLong crc = crc32(0, nullptr, 0);
    unsigned long long size = 0;
  };
  // Zip fields are little-endian: the low byte goes first, so u32(0x04034b50) comes out as 50 4B
  // 03 04, the "PK" mark of a local header.
  static std::string u16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  }
  static std::string u32(std::uint32_t v) {
    return u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16));
  }
  // The date 0x21 is month 1 shifted left by 5 plus day 1, with the year counted from 1980. The
  // length depends on the name alone, which end relies on.
  static std::string localHeader(const Entry& e) {
    // Stored, no flags, time 00:00 of 1 January 1980.
    return u32(0x04034b50) + u16(20) + u16(0) + u16(0) + u16(0) + u16(0x21) +
           u32(static_cast<std::uint32_t>(e.crc)) + u32(static_cast<std::uint32_t>(e.size)) +
           u32(static_cast<std::uint32_t>(e.size)) + u16(static_cast<std::uint16_t>(e.name.size())) +
           u16(0) + e.name;
  }
  OutFile& f_;
  std::vector<Entry> entries_;
};

// Without xml:space="preserve" Word would drop blanks at the start and end of the text.
std::string wordRun(const std::string& text, bool bold = false) {
  return std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") +
         "<w:t xml:space=\"preserve\">" + xmlEscape(text) + "</w:t></w:r>";
}

// A table cell must hold at least one paragraph, so even an empty text gets one.
std::string wordCell(const std::string& text, bool right, bool bold = false) {
  return std::string("<w:tc><w:p>") + (right ? "<w:pPr><w:jc w:val=\"right\"/></w:pPr>" : "") +
         wordRun(text, bold) + "</w:p></w:tc>";
}

// The package has three parts: the content types, the relationship that points to the main
// document, and the document itself, whose table is written row by row so that it never sits in
// memory whole.
void writeDocx(const Queues& q, const std::string& title, const std::string& path) {
  OutFile f(path);
  ZipWriter zip(f);
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  zip.begin("[Content_Types].xml");
  zip.write(head +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
  zip.end();
  zip.begin("_rels/.rels");
  zip.write(head +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
            "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
  zip.end();
  zip.begin("word/document.xml");
  // At least one column, so that the division below and the table grid work for an export without
  // columns and rows.
  const std::size_t n = std::max<std::size_t>(1, width(q));
  const int pageWidth = 15840, margin = 720;  // landscape letter, half-inch margins, twips
  // Equal widths: eight columns get (15840 - 1440) / 8 = 1800 twips each.
  const int colWidth = (pageWidth - 2 * margin) / static_cast<int>(n);
  std::string grid;
  for (std::size_t i = 0; i < n; ++i) grid += "<w:gridCol w:w=\"" + std::to_string(colWidth) + "\"/>";
  // The tail shared by all six borders; each use puts the opening of its own element in front.
  std::string border = "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"999999\"/>";
  zip.write(head +
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:body><w:p>" + wordRun(title, true) + "</w:p><w:tbl><w:tblPr>"
            "<w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:top " + border + "<w:left " +
            border + "<w:bottom " + border + "<w:right " + border + "<w:insideH " + border +
            "<w:insideV " + border + "</w:tblBorders></w:tblPr><w:tblGrid>" + grid +
            "</w:tblGrid>");
  std::string header = "<w:tr>";
  for (std::size_t i = 0; i < n; ++i)
    header += wordCell(i < q.columns.size() ? q.columns[i].title : "", false, true);
  zip.write(header + "</w:tr>");
  for (const auto& r : q.data) {
    std::string row = "<w:tr>";
    // Short rows are filled up with empty cells so that each row matches the grid.
    for (std::size_t i = 0; i < n; ++i)
      row += i < r.size() ? wordCell(shown(r[i], columnAt(q, i)), textOf(r[i]) == nullptr)
                          : wordCell("", false);
    zip.write(row + "</w:tr>");
  }
  zip.write("</w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"" + std::to_string(pageWidth) +
            "\" w:h=\"12240\" w:orient=\"landscape\"/><w:pgMar w:top=\"720\" w:right=\"720\" "
            "w:bottom=\"720\" w:left=\"720\" w:header=\"360\" w:footer=\"360\" w:gutter=\"0\"/>"
            "</w:sectPr></w:body></w:document>");
  zip.end();
  zip.finish();
  f.commit();
}

// ---- ASCII and XML ----

void writeAscii(const Queues& q, const std::string& path) {
  OutFile f(path);
  std::string line;
  // asciiCell returns at least two quotes for a text, so line is empty only before the first
  // title, even when that title is blank.
  for (const auto& c : q.columns) line += (line.empty() ? "" : ",") + asciiCell(c.title);
  f.write(line + "\r\n");
  for (const auto& r : q.data) {
    line.clear();
    for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "," : "") + asciiCell(r[i]);
    f.write(line + "\r\n");
  }
  f.commit();
}

void writeXml(const Queues& q, const std::string& title, const std::string& path) {
  OutFile f(path);
  f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<export title=\"" + xmlEscape(title) +
          "\">\n  <columns>\n");
  for (const auto& c : q.columns)
    f.write("    <column number=\"" + std::to_string(c.number) + "\" title=\"" +
            xmlEscape(c.title) + "\" width=\"" + std::to_string(c.width) + "\" picture=\"" +
            xmlEscape(c.picture) + "\"/>\n");
  f.write("  </columns>\n  <rows>\n");
  for (const auto& r : q.data) {
    std::string line = "    <row>";
    for (std::size_t i = 0; i < r.size(); ++i) {
      const auto* t = textOf(r[i]);
      // The column attribute is the cell's position counted from 1, not the number field of
      // ExportColumn. Numbers are written plain, without the picture, as the type attribute tells
      // the reader what they are.
      line += "<cell column=\"" + std::to_string(i + 1) + "\" type=\"" +
              (t ? "text\">" + xmlEscape(*t) : "number\">" + formatPlain(std::get<double>(r[i]))) +
              "</cell>";
    }
    f.write(line + "</row>\n");
  }
  f.write("  </rows>\n</export>\n");
  f.commit();
}

// "@n015.2" -> zero fill, width 15, 2 decimals; false for anything that is not numeric.
bool parseNumeric(const std::string& picture, bool& zero, int& w, int& dec) {
  // The leading "@" is optional and the letter may be in either case. Callers may use zero, w and
  // dec only when the result is true.
  std::string p = picture;
  if (!p.empty() && p[0] == '@') p.erase(0, 1);
  if (p.empty() || (p[0] != 'n' && p[0] != 'N')) return false;
  std::size_t i = 1;
  if (i < p.size() && p[i] == '-') ++i;
  // Looks at the digit without consuming it; the width loop reads it again, where a leading 0 adds
  // nothing: "015" gives 15.
  zero = i < p.size() && p[i] == '0';
  w = 0;
  dec = 0;
  while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i]))) w = w * 10 + (p[i++] - '0');
  if (i < p.size() && p[i] == '.') {
    ++i;
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])))
      dec = dec * 10 + (p[i++] - '0');
  }
  return w > 0 && dec < 16;
}

}  // namespace

// An empty result means the picture is not numeric, and other functions use it as that test.
// "@n17.2" gives "#,##0.00".
std::string spreadsheetNumberFormat(const std::string& picture) {
  bool zero = false;
  int w = 0, dec = 0;
  if (!parseNumeric(picture, zero, w, dec)) return {};
  std::string decimals = dec ? "." + std::string(static_cast<std::size_t>(dec), '0') : "";
  if (zero) {
    // The width counts the decimal point and the decimals: "@n015.2" leaves 15 - 3 = 12 zeros
    // before ".00". At least one digit remains.
    int digits = std::max(1, w - (dec ? dec + 1 : 0));
    return std::string(static_cast<std::size_t>(digits), '0') + decimals;
  }
  return "#,##0" + decimals;
}

// The width comes from the picture, 15 for "@n15" and 20 for "@s20", but is at least the title's
// length plus one. The result stays between 8 and 60, so "@s100" gives 60.
double exportColumnWidth(const ExportColumn& c) {
  bool zero = false;
  int w = 0, dec = 0;
  double chars = 0;
  if (parseNumeric(c.picture, zero, w, dec)) {
    chars = w;
  } else {
    std::string p = c.picture;
    std::size_t i = 0;
    while (i < p.size() && !std::isdigit(static_cast<unsigned char>(p[i]))) ++i;
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])))
      chars = chars * 10 + (p[i++] - '0');
  }
  chars = std::max(chars, static_cast<double>(charCount(c.title)) + 1);
  return std::clamp(chars, 8.0, 60.0);
}

// Numbers come out plain and unquoted; texts are quoted, with each inner quote doubled, so commas
// and line breaks inside a text do not split the row.
std::string asciiCell(const ExportCell& cell) {
  const auto* t = textOf(cell);
  if (!t) return formatPlain(std::get<double>(cell));
  std::string s = *t;
  // A spreadsheet would read a text starting with one of these signs as a formula; with the
  // apostrophe, =A1 is written as '=A1. Negative numbers have returned above and keep their sign
  // as it is.
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@')) s.insert(0, "'");
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Case and surrounding blanks do not matter. An unknown format gives an empty string here, while
// writeExport throws for it.
std::string exportExtension(const std::string& format) {
  std::string f = upper(trim(format));
  if (f == "HTML") return ".html";
  if (f == "EXCEL") return ".xlsx";
  if (f == "WORD") return ".docx";
  if (f == "ASCII") return ".txt";
  if (f == "XML") return ".xml";
  return {};
}

// Adds two decimals to a numeric picture that has none: "@n15" becomes "@n15.2", with the width
// kept. "@n17.2" and "@s20" come back unchanged.
std::string amountPicture(const std::string& picture) {
  bool zero = false;
  int w = 0, dec = 0;
  if (!parseNumeric(picture, zero, w, dec) || dec > 0) return picture;
  return picture + ".2";
}

// Only the Excel writer uses the heading, and the ASCII one has no place for the title. A new
// format needs a branch here, an extension in exportExtension and an entry in exportFormats.
void writeExport(const std::string& format, const std::vector<ExportColumn>& columns,
                 const std::vector<ExportRow>& data, const std::string& title,
                 const std::string& path, const ExportHeading& heading) {
  const Queues q{columns, data};
  std::string f = upper(trim(format));
  if (f == "EXCEL") return writeXlsx(q, title, path, heading);
  if (f == "HTML") return writeHtml(q, title, path);
  if (f == "WORD") return writeDocx(q, title, path);
  if (f == "ASCII") return writeAscii(q, path);
  if (f == "XML") return writeXml(q, title, path);
  throw OutputError("formato de exportación desconocido \"" + format +
                    "\": los formatos son HTML, EXCEL, WORD, ASCII y XML");
}

}  // namespace kapor::runtime
