// Prints the backend SelectDisplayBackend chose in this process's environment ("gtk" or
// "headless"), for the tests of the choice.
#include <cstdio>

#include "windowkit/gtk/display.h"

int main(int argc, char** argv) {
  const DuiLib::DisplayBackend b = DuiLib::SelectDisplayBackend(&argc, &argv);
  std::printf("%s\n", b == DuiLib::DisplayBackend::kGtk ? "gtk" : "headless");
  return 0;
}
