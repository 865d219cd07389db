#pragma once
// INI files: sections and keys, read and write, other content (order, comments) kept.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kapor {

// A file of the user's KAPOR configuration folder: $XDG_CONFIG_HOME/kapor, else
// ~/.config/kapor (the folder need not exist yet).
std::string userConfigPath(std::string_view fileName);

class IniFile {
 public:
  explicit IniFile(std::string path);  // a missing file reads as empty
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& path() const { return path_; }
  std::string get(std::string_view section, std::string_view key,
                  std::string_view fallback = {}) const;
  bool has(std::string_view section, std::string_view key) const;
  // The names of the sections, in the file's order.
  std::vector<std::string> sections() const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the file (creating its folder); throws BaseError naming file and reason.
  void save() const;
  void reload();

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kapor
