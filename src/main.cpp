// The desktop program's entry: everything happens in vora::run.
#include <string>
#include <vector>

#include "startup/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vora::run(std::move(args));
}
