#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace kapor {
namespace {

namespace fs = std::filesystem;

// A device is written in place: renaming over it would replace /dev/null with a file.
TEST(WriteTarget, DevicesAreWrittenInPlaceRegularFilesThroughATemporaryName) {
  WriteTarget dev = writeTarget("/dev/null");
  EXPECT_TRUE(dev.inPlace);
  EXPECT_EQ(dev.tmp, "/dev/null");
  EXPECT_EQ(commitTarget(dev), 0);
  discardTarget(dev);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  fs::path dir = fs::temp_directory_path() / ("kapor_files_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.txt").string();
  std::ofstream(path) << "old";
  WriteTarget t = writeTarget(path);
  EXPECT_FALSE(t.inPlace);
  EXPECT_NE(t.tmp, path);
  std::ofstream(t.tmp) << "new";
  EXPECT_EQ(commitTarget(t), 0);
  std::ifstream in(path);
  std::string got;
  in >> got;
  EXPECT_EQ(got, "new");
  EXPECT_FALSE(fs::exists(t.tmp));

  WriteTarget failed = writeTarget(path);
  std::ofstream(failed.tmp) << "half";
  discardTarget(failed);
  EXPECT_FALSE(fs::exists(failed.tmp));
  EXPECT_TRUE(fs::exists(path));
  fs::remove_all(dir);
}

// The temporary file is created, never opened: a link or file already at its name stops the
// writer instead of being written through. Names are random, and a library's own output goes
// into a folder nobody else may enter.
TEST(WriteTarget, TemporaryFilesAreCreatedExclusivelyUnderRandomNames) {
  const fs::path dir = fs::temp_directory_path() / ("kapor_files_x_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.txt").string();
  const std::string victim = (dir / "victim").string();
  std::ofstream(victim) << "precious";

  WriteTarget a = writeTarget(path), b = writeTarget(path);
  EXPECT_NE(a.tmp, b.tmp);
  EXPECT_EQ(a.tmp.find(".tmp" + std::to_string(getpid())), std::string::npos) << a.tmp;
  for (const auto& planted : {a.tmp, b.tmp}) {
    SCOPED_TRACE(planted);
    if (planted == a.tmp)
      fs::create_symlink(victim, planted);
    else
      std::ofstream(planted) << "theirs";
    errno = 0;
    EXPECT_EQ(openTarget(planted == a.tmp ? a : b), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  std::ifstream in(victim);
  std::string got;
  in >> got;
  EXPECT_EQ(got, "precious");

  WriteTarget mine = writeTarget(path);
  const int fd = openTarget(mine);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  EXPECT_EQ(commitTarget(mine), 0);

  WriteTarget lib = privateWriteTarget(path, "book.xlsx");
  ASSERT_FALSE(lib.dir.empty());
  struct stat st {};
  ASSERT_EQ(::stat(lib.dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(lib.tmp) << "book";
  EXPECT_EQ(commitTarget(lib), 0);
  EXPECT_FALSE(fs::exists(lib.dir));
  EXPECT_TRUE(fs::is_regular_file(path));
  fs::remove_all(dir);
}

// A file named through a link is written where the link points and the link stays; a name we
// make ourselves replaces a link planted there; what is neither a regular file nor a character
// device is refused before anything is written.
TEST(WriteTarget, NamedLinksAreFollowedMadeNamesReplaceLinksPipesAreRefused) {
  const fs::path dir = fs::temp_directory_path() / ("kapor_files_l_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  auto write = [](const WriteTarget& t, const std::string& text) {
    const int fd = openTarget(t);
    ASSERT_GE(fd, 0) << t.tmp;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ASSERT_EQ(commitTarget(t), 0);
  };
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
  };
  std::ofstream(dir / "sub" / "real.txt") << "old";
  fs::create_symlink("sub/real.txt", dir / "rel");  // relative, from the link's folder
  fs::create_symlink(dir / "rel", dir / "chain");   // a link to a link
  fs::create_symlink("sub/new.txt", dir / "dangling");

  for (const char* name : {"rel", "chain"}) {
    SCOPED_TRACE(name);
    const WriteTarget t = writeTarget((dir / name).string());
    EXPECT_EQ(t.target, (dir / "sub/real.txt").string());
    EXPECT_EQ(fs::path(t.tmp).parent_path(), dir / "sub");
    write(t, name);
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(slurp(dir / "sub" / "real.txt"), name);
  }
  write(writeTarget((dir / "dangling").string()), "made");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(slurp(dir / "sub" / "new.txt"), "made");

  // A made name (base & ".syt") replaces the link, never writes what it points to.
  write(replacingTarget((dir / "rel").string()), "own");
  EXPECT_FALSE(fs::is_symlink(dir / "rel"));
  EXPECT_EQ(slurp(dir / "rel"), "own");
  EXPECT_EQ(slurp(dir / "sub" / "real.txt"), "chain");

  // Devices in place, through a link too; pipes and folders refused by every kind of target.
  fs::create_symlink("/dev/null", dir / "null");
  const WriteTarget null = writeTarget((dir / "null").string());
  EXPECT_TRUE(null.inPlace);
  EXPECT_EQ(null.tmp, (dir / "null").string());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const fs::path& p : {dir / "fifo", dir / "sub"}) {
    SCOPED_TRACE(p.string());
    EXPECT_NE(writableKind(p.string()), "");
    try {
      (void)writeTarget(p.string());
      ADD_FAILURE() << "writeTarget accepted it";
    } catch (const BaseError& e) {
      EXPECT_NE(std::string(e.what()).find("no es un archivo regular"), std::string::npos);
    }
    EXPECT_THROW((void)replacingTarget(p.string()), BaseError);
    EXPECT_THROW((void)privateWriteTarget(p.string(), "book.xlsx"), BaseError);
  }
  EXPECT_EQ(writableKind((dir / "sub" / "real.txt").string()), "");
  EXPECT_EQ(writableKind((dir / "missing").string()), "");
  EXPECT_EQ(writableKind("/dev/null"), "");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kapor
