// Scan error codes: the result of every acquisition step, 10 for success and 0 to 9 for the
// reason of a failure, and the localized message the user sees for each.
#pragma once

#include <string>

#include "platform/files.h"

namespace dunmere {

inline constexpr int kScanDeviceAbsent = 0;
inline constexpr int kScanNotReady = 1;
inline constexpr int kScanUnused2 = 2;
inline constexpr int kScanPaperNotFed = 3;
inline constexpr int kScanUserCancelled = 4;
inline constexpr int kScanNoPaper = 5;
inline constexpr int kScanPaperJam = 6;
inline constexpr int kScanDiskError = 7;
inline constexpr int kScanPortBusy = 8;
inline constexpr int kScanOutOfMemory = 9;
inline constexpr int kScanSucceeded = 10;

// The interface language stored in the settings file ("MAIN"/"Language", 1210 when absent).
[[nodiscard]] int storedLanguageId(const std::string& settingsFile);

// Copies the message of a failure code (0..9) in the stored language into text and answers 1;
// a negative code gives "coding error GetScanErrorCode()" and 1; 10 or more leaves text alone
// and answers 0.
int GetScanErrorCode(int code, std::string& text, const std::string& settingsFile);

// Why the page file `fileName` could not be made or written (scan code 7), from the system's
// answer: the interface's own text for a full disk (or no answer), else what stopped it in the
// user's terms, naming the folder or the file.
[[nodiscard]] std::string pageFileFailureText(platform::FileError error,
                                              const std::string& fileName,
                                              const std::string& settingsFile);

}  // namespace dunmere
