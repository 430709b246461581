/*
 * Builds a per-user folder path from the environment and the effective uid, makes the folder if
 * absent, and checks it before returning the path.
 */
#include "platform/rtl/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

std::u16string PrivateTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string base = env && env[0] == '/' ? env : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string path = base + "/qvs-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Exception(FromUtf8("Cannot create the temporary folder " + path + ": " + std::strerror(errno)));
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link under this name fails the S_ISDIR test even
  // when it points to a folder.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    throw Exception(FromUtf8("The temporary folder " + path + " is not a folder of this user"));
  }
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    throw Exception(FromUtf8("Cannot protect the temporary folder " + path + ": " + std::strerror(errno)));
  }
  return FromUtf8(path + "/");
}
