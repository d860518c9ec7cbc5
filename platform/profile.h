// Profile (INI) files with the semantics of the Windows private-profile functions.
// Sections and keys match case-insensitively, the first match wins, values are trimmed,
// a file name without a folder lives in the Windows directory, and every write replaces the
// file atomically while keeping all other lines (comments, order, unknown keys) as they were.
// Values are trimmed of blanks and of one pair of enclosing quotes. Only the first section of
// a name is searched. A line break in a written value becomes a blank, so a value can never
// add lines to the file. A line whose first non-blank is ';' is a comment, never a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Integer value of a key: optional sign and leading digits, saturating at the int range; text
// that is no number reads as 0; a missing key (or file) and an empty value yield defaultValue.
[[nodiscard]] int getProfileInt(const std::string& file, const std::string& section,
                                const std::string& key, int defaultValue);

// The integer a present value reads as, by the rule of getProfileInt; both backends use it.
[[nodiscard]] int profileIntegerValue(std::string_view value, int defaultValue);

// String value of a key, or defaultValue when the key (or file) is missing.
[[nodiscard]] std::string getProfileString(const std::string& file, const std::string& section,
                                           const std::string& key, const std::string& defaultValue);

// Creates the file, section and key as needed. Returns false when the file cannot be written
// (the old file is then left untouched).
bool writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

// Removes one key, or a whole section with its keys. Missing ones are not an error.
bool deleteProfileKey(const std::string& file, const std::string& section, const std::string& key);
bool deleteProfileSection(const std::string& file, const std::string& section);

// Key names of a section in file order (what a key-less string read lists on Windows).
[[nodiscard]] std::vector<std::string> getProfileKeys(const std::string& file,
                                                      const std::string& section);

// The path a profile file name resolves to (a bare name lives in the Windows directory).
[[nodiscard]] std::string resolveProfilePath(const std::string& file);

// For a burst of reads of one file, such as the settings a page start needs: while one lives on
// a thread, that thread's reads take each file as it was first read in the scope instead of
// finding, reading and parsing it again for every key. A profile write (from any thread) or the
// file replaced or changed on disk makes the next read load it afresh. Scopes may nest.
class ProfileReadScope {
 public:
  ProfileReadScope();
  ~ProfileReadScope();
  ProfileReadScope(const ProfileReadScope&) = delete;
  ProfileReadScope& operator=(const ProfileReadScope&) = delete;
};

}  // namespace platform
