/*
 * Creates a uniquely named directory on construction and deletes its whole tree on destruction.
 */
#include "tests/support/test_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace qvs_test {

TempFolder::TempFolder() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (const char* t = std::getenv("QVS_TEST_TMP")) {
    base = t;
    std::filesystem::create_directories(base);
  }
  std::string templ = (base / "qvsXXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed in " + base.string());
  path_ = templ;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Passing ec keeps a failed removal from throwing, which in a destructor would end the program.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qvs_test
