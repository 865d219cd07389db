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

}  // namespace
}  // namespace kapor
