// The diagnostic hook: internal consistency texts ("unknown DG_xxx", "coding error ...") go here
// and are discarded unless a sink is installed (tests install one to see them).
#pragma once

#include <functional>
#include <string>

namespace dunmere {

void DebugTrace(const std::string& text);

using DebugTraceSink = std::function<void(const std::string&)>;
// Installs a sink (empty restores discarding) and returns the previous one.
DebugTraceSink setDebugTraceSink(DebugTraceSink sink);

}  // namespace dunmere
