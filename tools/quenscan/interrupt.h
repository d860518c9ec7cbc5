// The temporary files of a scan and what an interrupt does with them. While a scan runs, every
// temporary file of the run (the data source's native-transfer page, the file transfer's file)
// lives in a private folder of the run inside the user's temporary folder, so that Ctrl-C,
// SIGINT or SIGTERM can remove them all, whoever made them, and leave the temporary folder as
// it was.
#pragma once

#include <string>

namespace quenscan {

// Makes the run's private folder (owner only, a random name) and points the process's
// temporary folder at it; the folder and all in it are removed when the program exits.
// False (nothing changed, nothing left behind) when it cannot be made, with the reason in the
// user's terms in `error`.
bool usePrivateTemporaryFolder(std::string& error);

// Installs the handlers of SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows): remove the
// unfinished output and the private folder, say on stderr what happened, exit with `exitCode`.
void handleInterrupts(int exitCode);

// Holds interrupts off for its lifetime: one that comes meanwhile is said at once and acted on
// when the hold ends. The calibration writes its set of files step by step (each step reads
// what the one before wrote) and puts the old set back when it fails; stopping the process in
// between would leave a mix of old and new files that no scan can use.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

}  // namespace quenscan
