// Debug lines on stderr, and the I/O library's message boxes turned into them.
#include "sane/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace dunmere_sane {
namespace {

constexpr const char* kPrefix = "[dunmere] ";
constexpr const char* kBoxVariable = "QUEN_MESSAGEBOX_LOG";
std::atomic<int> level{0};
// The variable's value before the backend set it; saved is false while the backend has not.
struct Saved {
  bool saved = false;
  std::optional<std::string> value;
};
Saved& savedBoxSetting() {
  static Saved saved;
  return saved;
}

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
  const int wanted = levelFromEnvironment();
  level.store(wanted);
  // The library's boxes report failures: shown with the errors, otherwise dropped. The library
  // reads the variable at each box, so it applies to a library loaded before as well.
  Saved& saved = savedBoxSetting();
  if (!saved.saved) saved = {true, platform::environmentVariable(kBoxVariable)};
  platform::setEnvironmentVariable(kBoxVariable, wanted >= kDebugError ? kPrefix : "-");
}

void exitDebug() {
  Saved& saved = savedBoxSetting();
  if (!saved.saved) return;
  if (saved.value) {
    platform::setEnvironmentVariable(kBoxVariable, *saved.value);
  } else {
    platform::unsetEnvironmentVariable(kBoxVariable);
  }
  saved = {};
}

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
