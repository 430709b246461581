// Writes the creating scripts "createdb.sql" and "mcom.sql" into the folder
// given as the only argument. The build runs it beside the program, so the
// scripts always match the table layouts compiled into it.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/company/create_scripts.h"
#include "platform/rtl/text.h"

namespace {

// Writes through a temporary name so that a failed run never leaves a
// half-written script where the program would pick it up.
bool WriteScript(const std::string& Folder, const std::u16string& Name, const std::u16string& Text) {
  const std::string Path = Folder + "/" + ToUtf8(Name);
  const std::string Temporary = Path + ".tmp";
  {
    std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
    const std::string Bytes = ToUtf8(Text);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Out.close();
    if (!Out) {
      std::cerr << "cannot write " << Temporary << "\n";
      std::remove(Temporary.c_str());
      return false;
    }
  }
  if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
    std::cerr << "cannot replace " << Path << "\n";
    std::remove(Temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <program folder>\n";
    return 2;
  }
  try {
    const std::string Folder = argv[1];
    if (!WriteScript(Folder, kCreateDbScriptName, CreateDbScript())) return 1;
    if (!WriteScript(Folder, kMcomScriptName, McomScript())) return 1;
  } catch (const std::exception& E) {
    std::cerr << "creating scripts: " << E.what() << "\n";
    return 1;
  }
  return 0;
}
