#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/render.hpp"
#include "runtime/render_internal.hpp"

namespace kapor::runtime {

namespace {

int columns(int thousandths) { return static_cast<int>(std::lround(thousandths * 12 / 1000.0)); }

// The visible part of a run: its bytes and the column of its first character.
struct Placed {
  int start;
  std::string_view bytes;
  int count;  // characters
};

// Kept from line to line and page to page: a report of thousands of pages allocates nothing
// per character or per line.
struct Buffers {
  std::vector<std::size_t> offsets;  // where each character of a run starts, then its end
  std::vector<Placed> placed;
  std::vector<const TextRun*> runs;
};

// Where each UTF-8 character of s starts, so a column holds one character, never a byte of
// one; the last entry is the end of the text.
void characterOffsets(std::string_view s, std::vector<std::size_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 1;
    out.push_back(i);
    i += std::min(n, s.size() - i);
  }
  out.push_back(s.size());
}

bool isAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void renderLine(const TextRun* const* begin, const TextRun* const* end, Buffers& b,
                std::string& out) {
  b.placed.clear();
  for (const TextRun* const* it = begin; it != end; ++it) {
    const TextRun& r = **it;
    const std::string_view s = r.text;
    // Most texts are plain ASCII, a character a byte: their offsets need no table.
    const bool ascii = isAscii(s);
    if (!ascii) characterOffsets(s, b.offsets);
    auto offset = [&](int k) { return ascii ? static_cast<std::size_t>(k) : b.offsets[k]; };
    int len = ascii ? static_cast<int>(s.size()) : static_cast<int>(b.offsets.size()) - 1;
    // A text keeps to the columns of its box, as the PDF keeps it inside the box.
    if (r.width > 0 && len > columns(r.width)) len = std::max(0, columns(r.width));
    int start = columns(r.x);
    if (r.align == Align::Right) start = columns(r.x) + columns(r.width) - len;
    if (r.align == Align::Center) start = columns(r.x) + (columns(r.width) - len) / 2;
    // Blanks that pad a field are layout, not text: only the visible part claims columns.
    auto blank = [&](int k) { return offset(k + 1) - offset(k) == 1 && s[offset(k)] == ' '; };
    int first = 0, last = len;
    while (first < last && blank(first)) ++first;
    while (last > first && blank(last - 1)) --last;
    if (first == last) continue;
    b.placed.push_back({std::max(0, start + first),
                        s.substr(offset(first), offset(last) - offset(first)), last - first});
  }
  // The runs of a line mostly come from left to right already: sorting them would only cost.
  auto byStart = [](const Placed& x, const Placed& y) { return x.start < y.start; };
  if (!std::is_sorted(b.placed.begin(), b.placed.end(), byStart))
    std::stable_sort(b.placed.begin(), b.placed.end(), byStart);
  int cells = 0;
  for (const Placed& p : b.placed) {
    int start = p.start;
    // An overlap would hide text: the later run moves right, after one blank.
    if (start < cells) start = cells + 1;
    if (cells < start) {
      out.append(static_cast<std::size_t>(start - cells), ' ');
      cells = start;
    }
    out += p.bytes;
    cells += p.count;
  }
  out += '\n';
}

// One page's lines: one per distinct y, top to bottom, the runs of a line in page order.
void renderPage(const Page& page, Buffers& b, std::string& out) {
  b.runs.clear();
  for (const TextRun& r : page.texts) b.runs.push_back(&r);
  auto byY = [](const TextRun* x, const TextRun* y) { return x->y < y->y; };
  if (!std::is_sorted(b.runs.begin(), b.runs.end(), byY))
    std::stable_sort(b.runs.begin(), b.runs.end(), byY);
  for (std::size_t i = 0; i < b.runs.size();) {
    std::size_t j = i;
    while (j < b.runs.size() && b.runs[j]->y == b.runs[i]->y) ++j;
    renderLine(b.runs.data() + i, b.runs.data() + j, b, out);
    i = j;
  }
}

// Hands each page's text, with the form feed line before it, to `write`.
template <class Write>
void writePages(const Document& doc, Write&& write) {
  Buffers b;
  std::string page;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    page.clear();
    if (p > 0) page += "\f\n";
    doc.pages.visit(p, [&](const Page& pg) { renderPage(pg, b, page); });
    write(page);
  }
}

}  // namespace

void renderText(const Document& doc, std::ostream& out) {
  writePages(doc, [&](const std::string& page) {
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
  });
}

bool renderText(const Document& doc, std::ostream& out, const PageProgress& progress) {
  Buffers b;
  std::string page;
  const std::size_t total = doc.pages.size();
  for (std::size_t p = 0; p < total; ++p) {
    page.clear();
    if (p > 0) page += "\f\n";
    doc.pages.visit(p, [&](const Page& pg) { renderPage(pg, b, page); });
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (progress && !progress(p + 1, total)) return false;
  }
  return true;
}

void renderTextFile(const Document& doc, const std::string& path) {
  detail::AtomicFile file(path);
  writePages(doc, [&](const std::string& page) {
    if (!file.write(page)) file.fail("write failed");
  });
  file.commit();
}

struct TextStream::Impl {
  Impl(const std::string& path, bool early) : file(path), publishEarly(early) {}
  detail::AtomicFile file;
  bool publishEarly;
  Buffers buffers;
  std::string text;
};

TextStream::TextStream(const std::string& path, bool publishEarly)
    : impl_(std::make_unique<Impl>(path, publishEarly)) {}

TextStream::~TextStream() = default;

void TextStream::add(const Page& page) {
  if (!impl_) throw std::logic_error("a page added to finished text pages");
  std::string& t = impl_->text;
  t.clear();
  if (pages_ > 0) t += "\f\n";
  renderPage(page, impl_->buffers, t);
  if (!impl_->file.write(t)) impl_->file.fail("write failed");
  ++pages_;
  // Each page reaches the file whole as it finishes: a reader never waits for the run's end.
  if (!impl_->publishEarly) return;
  if (pages_ == 1)
    impl_->file.publish();
  else
    impl_->file.flush();
}

void TextStream::finish() {
  if (!impl_) throw std::logic_error("the text pages have already finished");
  impl_->file.commit();
  impl_.reset();
}

void renderFiles(const Document& doc, const std::string& pdf, const std::string& text) {
  if (pdf.empty() || text.empty()) {
    if (!pdf.empty()) renderPdf(doc, pdf);
    if (!text.empty()) renderTextFile(doc, text);
    return;
  }
  // Pages do not change once made: both writers read them at once.
  std::exception_ptr pdfError;
  std::thread pdfWriter([&] {
    try {
      renderPdf(doc, pdf);
    } catch (...) {
      pdfError = std::current_exception();
    }
  });
  std::exception_ptr textError;
  try {
    renderTextFile(doc, text);
  } catch (...) {
    textError = std::current_exception();
  }
  pdfWriter.join();
  if (pdfError) std::rethrow_exception(pdfError);
  if (textError) std::rethrow_exception(textError);
}

std::string renderText(const Document& doc) {
  std::ostringstream out;
  renderText(doc, out);
  return std::move(out).str();
}

}  // namespace kapor::runtime
