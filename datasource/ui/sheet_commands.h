// The commands a page gives its property sheet (its parent window), and the process-wide flag
// that lets the sheet's timer issue feed-on requests.
#pragma once

namespace dunmere {

inline constexpr int kCommandOk = 1;
inline constexpr int kCommandCancel = 2;

class SheetCommands {
 public:
  virtual ~SheetCommands() = default;
  // Handled before the call returns.
  virtual void sendCommand(int command) = 0;
  // Queued; handled by the sheet's message loop after the current handler.
  virtual void postCommand(int command) = 0;
};

// Set while the sheet's timer may feed paper in; the Scan button clears it while it checks the
// paper itself. Only the thread of the control panel touches it.
bool& paperPollingFlag();

}  // namespace dunmere
