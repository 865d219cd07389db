/*
 * Keeps the newest pages in a deque and moves older ones, as bytes, to a temporary file. Appending
 * to a full deque serializes its front page into the spool and records where it starts, or records
 * a marker when old pages are dropped. Page i is in the deque, at i minus the number of offsets,
 * once i reaches that number; below it, the offset leads to the spool. Reading back fetches the
 * length, then the bytes; serialize and deserialize must keep the same field order. Copies share
 * the spool but hold their own offsets.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/page.hpp"

namespace kapor::runtime {

// An unnamed file in TMPDIR (or /tmp): removed from the folder at once, gone with the process.
struct PageList::Spool {
  int fd = -1;
  // Where the next page will start, counting bytes still in the buffer as well as those in the
  // file.
  std::uint64_t end = 0;

  Spool() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kapor-pages-XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd < 0)
      throw OutputError("no se pudo crear el archivo temporal de las páginas en " + path + ": " +
                        std::strerror(errno));
    ::unlink(path.c_str());
  }
  ~Spool() {
    if (fd >= 0) ::close(fd);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Pages go to the file a chunk at a time: a write per page would cost a system call for a
  // few kilobytes.
  static constexpr std::size_t kChunk = 256 * 1024;

  // Adds what `fill` appends to the string it is given.
  template <class Fill>
  void append(Fill&& fill) {
    fill(buffer);
    // Set before the flush, which pulls it back to onDisk if writing fails.
    end = onDisk + buffer.size();
    if (buffer.size() >= kChunk) flush();
  }

  // Copies a range that may straddle the file and the buffer. With onDisk at 1000, 300 bytes from
  // 900 come as 100 from the file and then 200 from the start of the buffer.
  void read(std::uint64_t at, char* out, std::size_t size) const {
    if (at + size > end) throw OutputError("una página del archivo temporal está dañada");
    // What the file already holds, then what still waits in the buffer.
    if (at < onDisk) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, onDisk - at));
      readFile(at, out, n);
      at += n;
      out += n;
      size -= n;
    }
    if (size > 0) std::memcpy(out, buffer.data() + (at - onDisk), size);
  }

 private:
  std::string buffer;        // the bytes after onDisk
  std::uint64_t onDisk = 0;  // the bytes written to the file

  void flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      // pwrite may take fewer bytes than offered, so the loop goes on from what was taken; an
      // interrupting signal only repeats the call.
      ssize_t n = ::pwrite(fd, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(onDisk + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The pages of the buffer are lost with it: reading one back finds it missing.
        end = onDisk;
        buffer.clear();
        throw OutputError(
            std::string("no se pudieron escribir las páginas en su archivo temporal: ") +
            (n < 0 ? std::strerror(errno) : "no se escribió nada"));
      }
      done += static_cast<std::size_t>(n);
    }
    onDisk += buffer.size();
    buffer.clear();
  }

  void readFile(std::uint64_t at, char* out, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw OutputError(
            std::string("no se pudo volver a leer una página de su archivo temporal: ") +
            (n < 0 ? std::strerror(errno) : "el archivo es más corto"));
      done += static_cast<std::size_t>(n);
    }
  }
};

namespace {

bool sameFont(const FontSpec& a, const FontSpec& b) {
  return a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline && a.color == b.color && a.family == b.family;
}

// Writes into room already made: a page is a few thousand values, each put in its place.
class Writer {
 public:
  explicit Writer(char* at) : at_(at) {}
  template <class T>
  void put(T v) {
    // Values can fall at any byte offset in the record, so they are copied rather than stored
    // through a typed pointer.
    std::memcpy(at_, &v, sizeof v);
    at_ += sizeof v;
  }
  void text(const std::string& s) {
    put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  char* at() const { return at_; }

 private:
  char* at_;
};

// Appends the page to `b`. A page's texts use a few fonts: each is written once and the texts
// name it by its place, so that a spooled page takes about half the bytes it would with a
// font per text.
void serialize(const Page& p, std::string& b) {
  std::vector<const FontSpec*> fonts;
  std::vector<std::uint16_t> fontOf;
  fontOf.reserve(p.texts.size());
  // The fixed part is the length field and four counts: 24 bytes for an empty page.
  std::size_t size = sizeof(std::uint64_t) + 4 * sizeof(std::uint32_t);
  for (const TextRun& t : p.texts) {
    // Tries the previous text's font first, which saves the search when neighbours share one.
    // Otherwise f is fonts.size(), meaning not found yet, and the loop below looks through the
    // table. Fonts A, A, B, A give the indexes 0, 0, 1, 0.
    std::size_t f = fonts.empty() || !sameFont(*fonts[fontOf.empty() ? 0 : fontOf.back()], t.font)
                        ? fonts.size()
                        : fontOf.back();
    if (f == fonts.size())
      for (std::size_t k = 0; k < fonts.size(); ++k)
        if (sameFont(*fonts[k], t.font)) {
          f = k;
          break;
        }
    if (f == fonts.size()) {
      // A text stores its font's index in 16 bits, so the table has to stop before an index no
      // longer fits.
      if (fonts.size() == 0xFFFF) throw OutputError("una página lleva demasiados tipos de letra");
      fonts.push_back(&t.font);
      size += sizeof(std::uint32_t) + t.font.family.size() + sizeof(double) + 1 +
              sizeof(std::uint32_t);
    }
    fontOf.push_back(static_cast<std::uint16_t>(f));
    size += 4 * sizeof(std::int32_t) + 1 + sizeof(std::uint16_t) + sizeof(std::uint32_t) +
            t.text.size();
  }
  size += p.lines.size() * 5 * sizeof(std::int32_t);
  for (const ImageRun& i : p.images)
    size += 4 * sizeof(std::int32_t) + sizeof(std::uint32_t) + i.path.size();

  const std::size_t from = b.size();
  // One resize for the whole page: Writer holds a raw pointer into b, which another growth could
  // leave dangling.
  b.resize(from + size);
  Writer w(b.data() + from);
  // The length counts itself, so offset and length together span the whole record.
  w.put<std::uint64_t>(size);
  w.put<std::uint32_t>(static_cast<std::uint32_t>(fonts.size()));
  for (const FontSpec* f : fonts) {
    w.text(f->family);
    w.put<double>(f->size);
    // Bold is 1, italic 2 and underline 4: a bold underlined font is stored as 5.
    w.put<std::uint8_t>(static_cast<std::uint8_t>((f->bold ? 1 : 0) | (f->italic ? 2 : 0) |
                                                  (f->underline ? 4 : 0)));
    w.put<std::uint32_t>(f->color);
  }
  w.put<std::uint32_t>(static_cast<std::uint32_t>(p.texts.size()));
  for (std::size_t k = 0; k < p.texts.size(); ++k) {
    const TextRun& t = p.texts[k];
    for (int v : {t.x, t.y, t.width, t.height}) w.put<std::int32_t>(v);
    w.put<std::uint8_t>(static_cast<std::uint8_t>(t.align));
    w.put<std::uint16_t>(fontOf[k]);
    w.text(t.text);
  }
  w.put<std::uint32_t>(static_cast<std::uint32_t>(p.lines.size()));
  for (const LineRun& l : p.lines)
    for (int v : {l.x1, l.y1, l.x2, l.y2, l.thickness}) w.put<std::int32_t>(v);
  w.put<std::uint32_t>(static_cast<std::uint32_t>(p.images.size()));
  for (const ImageRun& i : p.images) {
    for (int v : {i.x, i.y, i.width, i.height}) w.put<std::int32_t>(v);
    w.text(i.path);
  }
  // The sizes added up above and the values written must agree; a field added to one pass alone is
  // caught here.
  if (w.at() != b.data() + b.size()) throw std::logic_error("a spooled page's size was miscounted");
}

// Reads a record in order, starting past the 8-byte length that operator[] has already used. Each
// read first checks that enough bytes are left. It keeps a reference, so the string must outlive
// it.
class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}
  template <class T>
  T get() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, b_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string text() {
    const auto n = get<std::uint32_t>();
    need(n);
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (at_ + n > b_.size()) throw OutputError("una página del archivo temporal está dañada");
  }
  const std::string& b_;
  std::size_t at_ = sizeof(std::uint64_t);
};

// Mirrors serialize field by field; each text gets a full copy of its font back from the table.
Page deserialize(const std::string& b) {
  Reader r(b);
  Page p;
  std::vector<FontSpec> fonts(r.get<std::uint32_t>());
  for (FontSpec& f : fonts) {
    f.family = r.text();
    f.size = r.get<double>();
    const auto flags = r.get<std::uint8_t>();
    f.bold = flags & 1;
    f.italic = flags & 2;
    f.underline = flags & 4;
    f.color = r.get<std::uint32_t>();
  }
  p.texts.resize(r.get<std::uint32_t>());
  for (TextRun& t : p.texts) {
    for (int* v : {&t.x, &t.y, &t.width, &t.height}) *v = r.get<std::int32_t>();
    t.align = static_cast<Align>(r.get<std::uint8_t>());
    const auto f = r.get<std::uint16_t>();
    if (f >= fonts.size()) throw OutputError("una página del archivo temporal está dañada");
    t.font = fonts[f];
    t.text = r.text();
  }
  p.lines.resize(r.get<std::uint32_t>());
  for (LineRun& l : p.lines)
    for (int* v : {&l.x1, &l.y1, &l.x2, &l.y2, &l.thickness}) *v = r.get<std::int32_t>();
  p.images.resize(r.get<std::uint32_t>());
  for (ImageRun& i : p.images) {
    for (int* v : {&i.x, &i.y, &i.width, &i.height}) *v = r.get<std::int32_t>();
    i.path = r.text();
  }
  return p;
}

}  // namespace

// Goes through push_back so that the memory limit holds here too: 70 pages end as 6 spooled and 64
// in memory.
PageList::PageList(std::vector<Page> pages) {
  for (Page& p : pages) push_back(std::move(p));
}

Page& PageList::emplace_back() {
  if (resident_.size() >= kResident) {
    if (forget_) {
      offsets_.push_back(kDropped);
    } else {
      // Made on first need, so a document of at most 64 pages opens no file.
      if (!spool_) spool_ = std::make_shared<Spool>();
      const std::uint64_t at = spool_->end;
      spool_->append([&](std::string& b) { serialize(resident_.front(), b); });
      // Recorded after append returns: if that throws, the front page is still in the deque and no
      // page changes its number.
      offsets_.push_back(at);
    }
    // The page that left memory gives the new one its room.
    Page room = std::move(resident_.front());
    resident_.pop_front();
    // Clearing leaves the vectors their capacity, so the new page starts empty but can reuse the
    // old one's memory.
    room.texts.clear();
    room.lines.clear();
    room.images.clear();
    return resident_.emplace_back(std::move(room));
  }
  return resident_.emplace_back();
}

Page& PageList::back() {
  if (resident_.empty()) throw std::logic_error("the document has no page");
  return resident_.back();
}

const Page& PageList::back() const {
  if (resident_.empty()) throw std::logic_error("the document has no page");
  return resident_.back();
}

Page& PageList::edit(std::size_t i) {
  if (i < spooled() || i >= size())
    throw std::logic_error("page " + std::to_string(i + 1) + " is not held in memory");
  return resident_[i - spooled()];
}

Page PageList::operator[](std::size_t i) const {
  if (i >= size()) throw std::out_of_range("no page " + std::to_string(i + 1));
  if (i >= spooled()) return resident_[i - spooled()];
  // Tested before the spool is touched: when every older page was dropped, no spool was ever made.
  if (offsets_[i] == kDropped)
    throw OutputError("la página " + std::to_string(i + 1) +
                      " ya no se guarda: el informe solo la entregó al terminarla");
  std::uint64_t length = 0;
  spool_->read(offsets_[i], reinterpret_cast<char*>(&length), sizeof length);
  // Tested before it sizes an allocation: a record holds at least its own 8 bytes and may not pass
  // 4 GiB.
  if (length < sizeof length || length > (std::uint64_t{1} << 32))
    throw OutputError("una página del archivo temporal está dañada");
  std::string bytes(static_cast<std::size_t>(length), '\0');
  // Starts again at the head of the record, as Reader expects the length to be there and skips it.
  spool_->read(offsets_[i], bytes.data(), bytes.size());
  return deserialize(bytes);
}

}  // namespace kapor::runtime
