#include <cstdio>

int main() {
  std::puts("orvane 0.2.2");
  return 0;
}
