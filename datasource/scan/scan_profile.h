// ScanParams profiles in the settings file: one section per profile ("<name>_SET"), the keys
// and load limits of every field, and the paper sizes of the scan-size field.
#pragma once

#include <string>

#include "common/scan_params.h"

namespace dunmere {

class IoLibrary;

inline constexpr int kDefaultFrameTop = 0;
inline constexpr int kDefaultFrameLeft = 0;
inline constexpr int kDefaultFrameBottom = 687;
inline constexpr int kDefaultFrameRight = 417;

// The profile name that saves and loads use: "Scan Settings"/"Current Setting" when the file
// names one, else the caller's name, else "Untitle".
[[nodiscard]] std::string profileName(const std::string& settingsFile,
                                      const std::string& requested = {});

// Reads every key with its default, applies the limits (asking the library for the colour
// question, the resolution range and the filter count) and the frame rule; scan size is 0
// afterwards. Returns 1.
int loadProfile(quen::ScanParams& params, const std::string& settingsFile, IoLibrary& io,
                const std::string& requested = {});
// Writes every key without limit tests. Returns 1, or 0 when the file cannot be written.
int saveProfile(const quen::ScanParams& params, const std::string& settingsFile,
                const std::string& requested = {});

// Paper size numbers 1..4 set scan size and the frame; others are ignored.
void setPaperSize(quen::ScanParams& params, int number);
// The number of the frame's paper size, 0 for a user-defined frame.
[[nodiscard]] int paperSizeOfFrame(const quen::ScanParams& params);

}  // namespace dunmere
