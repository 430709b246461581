#pragma once

#include <filesystem>
#include <string>

namespace qvs_test {

// A fresh folder for one test, removed again when the object goes.
// Tests run in parallel, so every folder gets a unique name.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qvs_test
