#pragma once

// The desktop stack keeps some allocations for the whole process (fonts,
// the platform plugin) and never frees them. A program that starts Qt under
// the leak checker includes this header in exactly one of its files, its
// main, so the suppressions hold however the program is started: by CTest,
// by test discovery or by hand, as the benchmarks are.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\n"
         "leak:libfontconfig\nleak:libfreetype\nleak:libglib\n"
         // unixODBC's configuration library, which the driver manager loads
         // for every connection, keeps what it read of the files.
         "leak:libodbcinst\n";
}
