// The backend's diagnostics, the way SANE backends give them: nothing unless SANE_DEBUG_DUNMERE
// names a level; then every line up to that level goes to stderr, prefixed "[dunmere]".
// Levels: 1 errors (and the I/O library's messages), 2 warnings, 3 what the backend decided
// (values constrained, calibration), 4 the calls of the frontend, 5 detail (blocks, records).
#pragma once

namespace dunmere_sane {

enum DebugLevel : int { kDebugError = 1, kDebugWarning, kDebugInfo, kDebugCall, kDebugDetail };

// Reads SANE_DEBUG_DUNMERE. A backend never shows a dialog or prompts: message boxes are lines
// of this output (each loaded I/O library is told so, see IoBinding::load).
void initDebug();
void exitDebug();
[[nodiscard]] int debugLevel();
// The prefix of a message box's line (IO_SetMessageBoxLog): the debug prefix while errors are
// shown, else "-" (dropped).
[[nodiscard]] const char* messageBoxLogPrefix();
void debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace dunmere_sane
