/*
 * Stores a report's lines as length-prefixed records in a temporary file and gives them back in
 * the order they were appended. An append turns a line into bytes for the spool, which is made on
 * first use; a Reader fetches large chunks and decodes one record per call, and a page lookup runs
 * a Reader over just that page's byte range. Positions count bytes from the start of the spool,
 * whether they are on disk or still in the write buffer. A read that reaches past the flushed
 * bytes flushes first, so appends and reads may alternate.
 */
#include "output/lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kapor::runtime {

// An unnamed file in TMPDIR (or /tmp), written through a buffer: lines are small and many.
struct LineList::Spool {
  // One MiB: the buffer size that triggers a flush, and the least a Reader asks for at a time
  // unless fewer bytes are left.
  static constexpr std::size_t kBuffer = 1 << 20;
  int fd = -1;
  std::uint64_t end = 0;  // bytes in the file and the buffer
  // Also the file offset where the buffer's first byte belongs: between calls, end equals flushed
  // plus the buffer's size.
  std::uint64_t flushed = 0;
  std::string buffer;

  Spool() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kapor-lines-XXXXXX";
    // mkstemp writes the final name into path, so it needs the mutable data. Unlinking right after
    // leaves the file reachable through fd alone, and the system reclaims it when fd closes, even
    // after a crash.
    fd = ::mkstemp(path.data());
    if (fd < 0)
      throw OutputError("cannot create a spool file for the report's lines in " + path + ": " +
                        std::strerror(errno));
    ::unlink(path.c_str());
  }
  ~Spool() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void write(const std::string& bytes) {
    buffer += bytes;
    end += bytes.size();
    if (buffer.size() >= kBuffer) flush();
  }

  // Short writes continue from `done`. The buffer and `flushed` change only once everything is
  // written, so after a throw a later flush writes the same bytes to the same offsets.
  void flush() {
    std::size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::pwrite(fd, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(flushed + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw OutputError(std::string("cannot write the report's lines to their spool file: ") +
                          (n < 0 ? std::strerror(errno) : "nothing written"));
      done += static_cast<std::size_t>(n);
    }
    flushed += buffer.size();
    buffer.clear();
  }

  // Up to `size` bytes from `at`; fewer only at the end.
  std::string read(std::uint64_t at, std::size_t size) {
    if (at + size > flushed) flush();
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw OutputError(std::string("cannot read the report's lines back: ") +
                          std::strerror(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
  }
};

namespace {

// Native byte order and sizes are enough, since the unlinked file is read back by the process that
// wrote it.
template <class T>
void put(std::string& b, T v) {
  b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putText(std::string& b, const std::string& s) {
  put<std::uint32_t>(b, static_cast<std::uint32_t>(s.size()));
  b += s;
}

// Field order here is the format, and deserialize must follow it exactly. A line without key,
// context or cells takes 42 bytes: 4 for the length, 1 for the role, 1 for the flags, 16 for four
// ints, 8 for the row and 12 for three zero counts.
std::string serialize(const Line& l) {
  std::string b;
  put<std::uint32_t>(b, 0);  // the length, set below
  put<std::uint8_t>(b, static_cast<std::uint8_t>(l.role));
  put<std::uint8_t>(b, static_cast<std::uint8_t>((l.hidden ? 1 : 0) | (l.total ? 2 : 0)));
  for (int v : {l.level, l.page, l.y, l.height}) put<std::int32_t>(b, v);
  put<std::int64_t>(b, l.row);
  put<std::uint32_t>(b, static_cast<std::uint32_t>(l.key.size()));
  for (const auto& k : l.key) putText(b, k);
  put<std::uint32_t>(b, static_cast<std::uint32_t>(l.context.size()));
  for (const auto& k : l.context) putText(b, k);
  put<std::uint32_t>(b, static_cast<std::uint32_t>(l.cells.size()));
  for (const LineCell& c : l.cells) {
    put<std::int32_t>(b, c.column);
    put<std::uint8_t>(b, static_cast<std::uint8_t>((c.numeric ? 1 : 0) | (c.blankZero ? 2 : 0)));
    putText(b, c.text);
    // Text cells omit these fields; the reader decides by the same numeric bit whether to expect
    // them.
    if (c.numeric) {
      put<double>(b, c.number);
      put<std::int64_t>(b, c.from);
      put<std::uint32_t>(b, static_cast<std::uint32_t>(c.skip.size()));
      for (std::int64_t r : c.skip) put<std::int64_t>(b, r);
    }
  }
  // The length includes its own four bytes, so adding it to a record's start gives the next
  // record.
  const auto size = static_cast<std::uint32_t>(b.size());
  std::memcpy(b.data(), &size, sizeof size);
  return b;
}

class Reader {
 public:
  Reader(const char* p, std::size_t n) : p_(p), n_(n) {}
  template <class T>
  T get() {
    need(sizeof(T));
    T v;
    std::memcpy(&v, p_ + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string text() {
    const auto n = get<std::uint32_t>();
    need(n);
    std::string s(p_ + at_, n);
    at_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (at_ + n > n_) throw OutputError("a spooled line of the report is damaged");
  }
  const char* p_;
  std::size_t n_;
  // Starts past the length, which LineList::Reader::next has already used.
  std::size_t at_ = sizeof(std::uint32_t);
};

// Overwrites every field, because callers reuse one Line for many records and old values must not
// show through.
void deserialize(const char* p, std::size_t n, Line& l) {
  Reader r(p, n);
  l.role = static_cast<LineRole>(r.get<std::uint8_t>());
  const auto flags = r.get<std::uint8_t>();
  l.hidden = flags & 1;
  l.total = flags & 2;
  for (int* v : {&l.level, &l.page, &l.y, &l.height}) *v = r.get<std::int32_t>();
  l.row = r.get<std::int64_t>();
  l.key.resize(r.get<std::uint32_t>());
  for (auto& k : l.key) k = r.text();
  l.context.resize(r.get<std::uint32_t>());
  for (auto& k : l.context) k = r.text();
  l.cells.resize(r.get<std::uint32_t>());
  for (LineCell& c : l.cells) {
    c.column = r.get<std::int32_t>();
    const auto f = r.get<std::uint8_t>();
    c.numeric = f & 1;
    c.blankZero = f & 2;
    c.text = r.text();
    c.skip.clear();
    if (c.numeric) {
      c.number = r.get<double>();
      c.from = r.get<std::int64_t>();
      c.skip.resize(r.get<std::uint32_t>());
      for (auto& s : c.skip) s = r.get<std::int64_t>();
    } else {
      c.number = 0;
      c.from = -1;
    }
  }
}

}  // namespace

LineList::LineList() = default;
// A copy shares the spool but keeps its own counts and page starts.
LineList::LineList(const LineList&) = default;
LineList& LineList::operator=(const LineList&) = default;
LineList::LineList(LineList&&) noexcept = default;
LineList& LineList::operator=(LineList&&) noexcept = default;
LineList::~LineList() = default;

void LineList::append(const Line& line) {
  if (!spool_) spool_ = std::make_shared<Spool>();
  // Must run before the write, while `end` is still this line's start. If page 2 follows page 0,
  // pages 1 and 2 both get this offset, which leaves page 1 an empty range.
  if (line.page >= 0)
    while (pageStart_.size() <= static_cast<std::size_t>(line.page))
      pageStart_.push_back(spool_->end);
  spool_->write(serialize(line));
  ++count_;
  if (line.row >= 0) rows_ = std::max(rows_, line.row + 1);
}

std::uint64_t LineList::end() const { return spool_ ? spool_->end : 0; }

LineList::Reader::Reader(const LineList& list, std::uint64_t from, std::uint64_t to)
    : list_(list), at_(from), to_(to) {}

bool LineList::Reader::next(Line& line) {
  auto have = [&] { return chunk_.size() - chunkAt_; };
  // An empty list ends here, before its null spool is touched.
  if (have() == 0 && at_ >= to_) return false;
  // Makes `need` unread bytes available, moving the unread tail to the front of a new chunk. This
  // can replace chunk_, so pointers into it must be taken again afterwards.
  auto fill = [&](std::size_t need) {
    if (have() >= need) return;
    std::string rest = chunk_.substr(chunkAt_);
    const std::uint64_t left = to_ - at_;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(left, std::max<std::size_t>(need - rest.size(), Spool::kBuffer)));
    std::string more = list_.spool_->read(at_, want);
    at_ += more.size();
    rest += more;
    chunk_ = std::move(rest);
    chunkAt_ = 0;
    if (have() < need) throw OutputError("a spooled line of the report is damaged");
  };
  fill(sizeof(std::uint32_t));
  std::uint32_t size = 0;
  std::memcpy(&size, chunk_.data() + chunkAt_, sizeof size);
  if (size < sizeof size) throw OutputError("a spooled line of the report is damaged");
  fill(size);
  deserialize(chunk_.data() + chunkAt_, size, line);
  chunkAt_ += size;
  return true;
}

std::vector<Line> LineList::onPage(int page) const {
  std::vector<Line> out;
  if (page < 0 || static_cast<std::size_t>(page) >= pageStart_.size()) return out;
  const auto p = static_cast<std::size_t>(page);
  Reader r(*this, pageStart_[p], p + 1 < pageStart_.size() ? pageStart_[p + 1] : end());
  Line l;
  // Hidden lines carry page -1 but lie in the same byte range, so the page is compared too.
  while (r.next(l))
    if (l.page == page) out.push_back(l);
  return out;
}

}  // namespace kapor::runtime
