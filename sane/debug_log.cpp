// Debug lines on stderr, and the I/O library's message boxes turned into them.
#include "sane/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace dunmere_sane {
namespace {

constexpr const char* kPrefix = "[dunmere] ";
std::atomic<int> level{0};

int levelFromEnvironment() {
  const char* text = std::getenv("SANE_DEBUG_DUNMERE");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || value < 0) return 0;
  return value > 255 ? 255 : static_cast<int>(value);
}

}  // namespace

void initDebug() {
  level.store(levelFromEnvironment());
  // Boxes of the backend's own code, should there be any, go the way of the library's.
  platform::setUnseenMessageBoxLog(messageBoxLogPrefix());
}

void exitDebug() { platform::setUnseenMessageBoxLog(nullptr); }

// The library's boxes report failures: shown with the errors, otherwise dropped.
const char* messageBoxLogPrefix() { return level.load() >= kDebugError ? kPrefix : "-"; }

int debugLevel() { return level.load(); }

void debug(int wanted, const char* format, ...) {
  if (wanted > level.load()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string line = std::string(kPrefix) + text + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace dunmere_sane
