#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: instalator <wersja programu> <wersja bazy> <rok>\n");
    return 2;
  }
  return 0;
}
