#include <cstdio>

int main(int, char**) {
  std::puts("quillmere");
  return 0;
}
