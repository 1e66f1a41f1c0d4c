// owldemo <owlpatch|owlsave> <new folder>: fills a new folder with synthetic files to try a
// program on. Written by the demo script; filled in with the programs.
#include <cstdio>

int main() {
  std::fputs("owldemo: not built yet\n", stderr);
  return 1;
}
