#include "runtime/pdf_fonts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kapor::runtime::pdf {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// As the cache writes a file's time and size.
std::string stampOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ':' +
         std::to_string(st.st_size);
}

class FontMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kapor_fonts_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir_);
  }
  fs::path cache() const { return dir_ / "kapor" / "font-matches"; }
  fs::path dir_;
  std::optional<std::string> saved_;
};

// The faces come from the cache only while what fontconfig's choice depended on is as it
// was; the cache is read (a face it names is taken) and the fallbacks of a face it chose
// are fontconfig's.
TEST_F(FontMatches, TheCacheChoosesOnlyWhileWhatItDependsOnIsAsItWas) {
  const FontSpec mono{}, arial{"Arial", 10};
  std::string monoFile, arialFile, snowFile;
  {
    FaceSet fresh;
    const int m = fresh.primary(mono), a = fresh.primary(arial);
    ASSERT_GE(m, 0);
    ASSERT_GE(a, 0);
    monoFile = fresh.face(m).file;
    arialFile = fresh.face(a).file;
    const int snow = fresh.fallback(a, U'\u2603');
    ASSERT_NE(snow, a) << "the test wants a character the Arial face lacks";
    snowFile = fresh.face(snow).file;
  }
  ASSERT_NE(monoFile, arialFile);
  const std::string written = slurp(cache());
  EXPECT_NE(written.find("\t" + monoFile + "\n"), std::string::npos) << written;
  ASSERT_NE(written.find("\npath\t"), std::string::npos) << written;

  {
    FaceSet cached;
    const int a = cached.primary(arial);
    ASSERT_GE(a, 0);
    EXPECT_EQ(cached.face(a).file, arialFile);
    EXPECT_EQ(cached.face(cached.fallback(a, U'\u2603')).file, snowFile);
  }

  // An entry that names another face is taken while everything else holds...
  const auto withMono = [&](const std::string& file, const std::string& stamp) {
    const std::string head = "match\tDejaVu Sans Mono\t0\t0\t0\t";
    const std::size_t at = written.find(head);
    EXPECT_NE(at, std::string::npos) << written;
    if (at == std::string::npos) return written;
    const std::size_t end = written.find('\n', at);
    return written.substr(0, at) + head + stamp + "\t" + file + written.substr(end);
  };
  const std::string swapped = withMono(arialFile, stampOf(arialFile));
  put(cache(), swapped);
  {
    FaceSet cached;
    EXPECT_EQ(cached.face(cached.primary(mono)).file, arialFile) << "the cache was not read";
  }
  // ...and not when a folder or file it depended on changed, nor when the face did, nor when
  // another fontconfig would be loaded (its file changed, or the loader looks elsewhere).
  std::string movedFolder = swapped;
  const std::size_t path = movedFolder.find("\npath\t");
  movedFolder.replace(path, movedFolder.find('\t', path + 6) - path, "\npath\t1.5:7");
  const std::size_t lib = swapped.find("\nfontconfig\t");
  ASSERT_NE(lib, std::string::npos) << swapped;
  const std::string libFile = swapped.substr(lib + 12, swapped.find('\t', lib + 12) - (lib + 12));
  std::string newLibrary = swapped;
  const std::size_t libStamp = newLibrary.find("\t" + libFile + "\n", lib + 12);
  ASSERT_NE(libStamp, std::string::npos) << "the library file is not stamped: " << swapped;
  const std::size_t stampAt = newLibrary.rfind("\npath\t", libStamp) + 6;
  newLibrary.replace(stampAt, libStamp - stampAt, "1.5:7");
  std::string otherLoaderPath = swapped;
  otherLoaderPath.insert(lib + 12 + libFile.size() + 1, "/opt/otra");
  for (const std::string& stale :
       {movedFolder, withMono(arialFile, "1.5:7"), newLibrary, otherLoaderPath}) {
    put(cache(), stale);
    FaceSet asked;
    EXPECT_EQ(asked.face(asked.primary(mono)).file, monoFile) << stale;
  }
  // A file that is not the cache's is no cache.
  put(cache(), "match\tDejaVu Sans Mono\t0\t0\t0\t" + stampOf(arialFile) + "\t" + arialFile + "\n");
  FaceSet asked;
  EXPECT_EQ(asked.face(asked.primary(mono)).file, monoFile);
}

}  // namespace
}  // namespace kapor::runtime::pdf
