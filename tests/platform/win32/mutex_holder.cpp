// Helper process for the named-mutex tests: takes the mutex named on the command line, prints
// "owned" or "busy", then holds it until its standard input closes or it is terminated.
#include <cstdio>

#include "platform/named_mutex.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  bool alreadyExisted = false;
  auto mutex = platform::NamedMutex::create(argv[1], true, alreadyExisted);
  if (!mutex) return 3;
  std::printf("%s\n", mutex->owned() ? "owned" : "busy");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return mutex->owned() ? 0 : 1;
}
