#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace kapor
