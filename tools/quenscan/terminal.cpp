// Terminal detection through the C runtime of either platform.
#include "tools/quenscan/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

#if defined(_WIN32)
#include <io.h>
#define QUENSCAN_ISATTY _isatty
#define QUENSCAN_FILENO _fileno
#else
#include <unistd.h>
#define QUENSCAN_ISATTY isatty
#define QUENSCAN_FILENO fileno
#endif

namespace quenscan {

bool stdinIsTerminal() { return QUENSCAN_ISATTY(QUENSCAN_FILENO(stdin)) != 0; }
bool stderrIsTerminal() { return QUENSCAN_ISATTY(QUENSCAN_FILENO(stderr)) != 0; }
bool stdoutIsTerminal() { return QUENSCAN_ISATTY(QUENSCAN_FILENO(stdout)) != 0; }

namespace {

// A name in the environment is enough here; no connection to the display is tried.
bool displayNamed() {
#if defined(_WIN32)
  return true;  // the desktop; the platform's box tells an invisible window station itself
#else
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value && *value) return true;
  }
  return false;
#endif
}

}  // namespace

bool arrangeMessageBoxAnswers(bool panelShown) {
  const char* given = std::getenv("QUEN_MESSAGEBOX_ANSWER");
  // The caller's own choice wins even with the panel shown; only "ask" with a terminal on stdin
  // means a person answers.
  if (given && *given) return std::strcmp(given, "ask") == 0 && stdinIsTerminal();
  if (panelShown && displayNamed()) {
    platform::unsetEnvironmentVariable("QUEN_MESSAGEBOX_ANSWER");
    return true;
  }
  const bool person = stdinIsTerminal();
  platform::setEnvironmentVariable("QUEN_MESSAGEBOX_ANSWER", person ? "ask" : "cancel");
  return person;
}

void ProgressBar::show(uint32_t done, uint32_t total) {
  if (!stderrIsTerminal()) {
    // Lines for a log: only the share of the page, every tenth.
    if (!always_ || total == 0) return;
    // The 64-bit factor keeps the product from overflowing; 1234 of 5000 rows gives tenth 2,
    // logged as 20%.
    const int tenth = static_cast<int>(10ull * done / total);
    // -1 / 10 is 0 in integer division, so without the second test the first 0% line would be
    // lost.
    if (tenth == lastPercent_ / 10 && lastPercent_ >= 0) return;
    lastPercent_ = tenth * 10;
    std::fprintf(stderr, "quenscan: progress %d%%\n", lastPercent_);
    return;
  }
  if (total == 0) {
    // A transfer that delivers the page in one piece: a block moving to and fro.
    constexpr int kWidth = 40, kBlock = 6;
    const int span = kWidth - kBlock;
    // step runs from 0 to 67 and folds at 34: step 35 puts the block at 33, step 67 at 1.
    const int step = pulse_++ % (2 * span);
    const int at = step < span ? step : 2 * span - step;
    std::fprintf(stderr, "\r[%*s%.*s%*s] scanning", at, "", kBlock, "######", span - at, "");
    std::fflush(stderr);
    drawn_ = true;
    // Forgetting the percentage makes the next call with a known total draw its bar.
    lastPercent_ = -1;
    return;
  }
  const int percent = static_cast<int>(100ull * done / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  // Expects done to be at most total, so this stays within 0 to 40: 42% gives 16 marks and 24
  // blanks.
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               kWidth - filled, "", percent);
  std::fflush(stderr);
  drawn_ = true;
}

// Ends the line only if a bar was drawn, since log lines carry their own newline, and resets the
// percentage so that the next page starts afresh.
void ProgressBar::finish() {
  if (drawn_) std::fprintf(stderr, "\n");
  drawn_ = false;
  lastPercent_ = -1;
}

}  // namespace quenscan
