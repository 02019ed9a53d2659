// Thudly's entry point. The window is not built yet: for now the program
// renders the built-in kick once and reports it.
#include <cstdio>

#include "envelope/envelope.h"
#include "synth/controls.h"
#include "synth/renderer.h"

int main() {
  std::puts("Thudly - v0.0.3 (alpha): the window arrives in a later version.");
  return 0;
}
