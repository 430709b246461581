#include <cstdio>

int main() {
  std::puts("qvs: the program's windows are not built yet; nothing to show.");
  return 0;
}
