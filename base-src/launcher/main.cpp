#include "launcher/launcher.h"

#include <cstdio>
#include <cstdlib>

int main() {
  int const status = plumora::launcher::run_launcher();
  // The service thread still serves: end at once, in the middle of whatever
  // it does, instead of tearing down what its requests still use.
  std::fflush(nullptr);
  std::_Exit(status);
}
