// The diagnostic hook: discards by default.
#include "datasource/twain/debug_trace.h"

#include <utility>

namespace dunmere {
namespace {
DebugTraceSink& currentSink() {
  static DebugTraceSink sink;
  return sink;
}
}  // namespace

void DebugTrace(const std::string& text) {
  if (const auto& sink = currentSink()) sink(text);
}

DebugTraceSink setDebugTraceSink(DebugTraceSink sink) {
  return std::exchange(currentSink(), std::move(sink));
}

}  // namespace dunmere
