// Profile (INI) files on POSIX, with the lookup rules of the Windows private-profile functions.
// The file is kept as its lines; a write changes or inserts exactly one line and replaces the
// whole file atomically.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_compare.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace platform {
namespace {

// Profile calls of one process are serialised, so two threads' read-modify-write cycles on one
// file cannot lose each other's changes.
// Constructed at load and never destroyed: it owns no memory, and profile calls made from other
// objects' destructors at exit still find it.
union ProfileLock {
  ProfileLock() : mutex() {}
  ~ProfileLock() {}
  std::recursive_mutex mutex;
};
ProfileLock gProfileLock;

std::recursive_mutex& profileLock() { return gProfileLock.mutex; }

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// Windows compares section and key names without regard to the case of ASCII letters.
using quen::equalsIgnoringCase;

// One line of the file without its line ending, classified once.
struct Line {
  enum class Kind { Other, Section, Key };
  std::string text;
  Kind kind = Kind::Other;
  std::string_view name() const {
    const std::string_view view = trim(text);
    if (kind == Kind::Section) {
      const auto close = view.find(']');
      return trim(
          view.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    if (kind == Kind::Key) return trim(view.substr(0, view.find('=')));
    return {};
  }
  std::string_view value() const {
    std::string_view view = trim(std::string_view(text).substr(text.find('=') + 1));
    // A value wrapped in matching quotes reads without them.
    if (view.size() >= 2 && (view.front() == '"' || view.front() == '\'') &&
        view.back() == view.front()) {
      view = view.substr(1, view.size() - 2);
    }
    return view;
  }
};

struct ProfileText {
  std::vector<Line> lines;
  std::string newline = "\r\n";  // a new file gets the line ending Windows writes
  bool endsWithNewline = true;
  std::string byteOrderMark;
};

Line classify(std::string text) {
  Line line;
  const std::string_view view = trim(text);
  if (!view.empty() && view.front() == '[') {
    line.kind = Line::Kind::Section;
  } else if (!view.empty() && view.front() != ';' && view.find('=') != std::string_view::npos) {
    line.kind = Line::Kind::Key;
  }
  line.text = std::move(text);
  return line;
}

ProfileText parse(const std::string& contents) {
  ProfileText profile;
  std::string_view rest = contents;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
    profile.byteOrderMark = std::string(rest.substr(0, 3));
    rest.remove_prefix(3);
  }
  const auto firstBreak = rest.find('\n');
  if (firstBreak != std::string_view::npos) {
    profile.newline = firstBreak > 0 && rest[firstBreak - 1] == '\r' ? "\r\n" : "\n";
  }
  profile.endsWithNewline = rest.empty() || rest.back() == '\n';
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    profile.lines.push_back(classify(std::string(text)));
  }
  return profile;
}

std::string render(const ProfileText& profile) {
  std::string out = profile.byteOrderMark;
  for (std::size_t i = 0; i < profile.lines.size(); ++i) {
    out += profile.lines[i].text;
    if (i + 1 < profile.lines.size() || profile.endsWithNewline) out += profile.newline;
  }
  return out;
}

// Index range [begin, end) of the body of the first section with that name, or nullopt.
struct SectionRange {
  std::size_t header;
  std::size_t end;
};
std::optional<SectionRange> findSection(const ProfileText& profile, std::string_view section) {
  const std::string_view wanted = trim(section);
  for (std::size_t i = 0; i < profile.lines.size(); ++i) {
    const Line& line = profile.lines[i];
    if (line.kind != Line::Kind::Section || !equalsIgnoringCase(line.name(), wanted)) continue;
    std::size_t end = i + 1;
    while (end < profile.lines.size() && profile.lines[end].kind != Line::Kind::Section) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> findKey(const ProfileText& profile, const SectionRange& range,
                                   std::string_view key) {
  const std::string_view wanted = trim(key);
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const Line& line = profile.lines[i];
    if (line.kind == Line::Kind::Key && equalsIgnoringCase(line.name(), wanted)) return i;
  }
  return std::nullopt;
}

// `path` is resolved already: a missing file needs no second search for another letter case.
bool load(const std::string& path, ProfileText& profile) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::string contents;
  if (!readWholeFile(path, contents)) return false;
  profile = parse(contents);
  return true;
}

// Counts the writes of the process (under the profile lock); a read scope that saw another
// count has kept files that may be out of date.
uint64_t gProfileWrites = 0;

bool store(const std::string& path, const ProfileText& profile) {
  ++gProfileWrites;
  const std::string contents = render(profile);
  return writeFileAtomically(path, contents.data(), contents.size());
}

// What tells one state of a file on disk from another: a replaced file has another inode, one
// written in place another size or change time.
struct FileState {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileState& other) const {
    return present == other.present && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileState stateOf(const std::string& path) {
  struct stat info {};
  FileState state;
  if (::stat(path.c_str(), &info) != 0) return state;
  state.present = true;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.size = info.st_size;
  state.modified = info.st_mtim;
  state.changed = info.st_ctim;
  return state;
}

struct KeptFile {
  std::string path;  // resolved
  FileState state;
  bool readable = false;
  ProfileText text;
};

struct ReadScope {
  int depth = 0;
  uint64_t writesSeen = 0;
  std::vector<std::pair<std::string, KeptFile>> files;  // by the name the caller gave
};
// A plain pointer, alive only while a scope is open: a thread_local object with a destructor
// would pin this module, so that a host could never unload the library holding it.
thread_local ReadScope* tReadScope = nullptr;

// The parsed file, or nullptr when it cannot be read; `storage` holds it outside a scope.
const ProfileText* readProfile(const std::string& file, ProfileText& storage) {
  if (tReadScope == nullptr) return load(resolveProfilePath(file), storage) ? &storage : nullptr;
  ReadScope& scope = *tReadScope;
  if (scope.writesSeen != gProfileWrites) {
    scope.files.clear();
    scope.writesSeen = gProfileWrites;
  }
  auto kept = std::find_if(scope.files.begin(), scope.files.end(),
                           [&](const auto& entry) { return entry.first == file; });
  if (kept != scope.files.end() && stateOf(kept->second.path) == kept->second.state) {
    return kept->second.readable ? &kept->second.text : nullptr;
  }
  if (kept == scope.files.end()) kept = scope.files.emplace(scope.files.end(), file, KeptFile{});
  KeptFile& entry = kept->second;
  entry.path = resolveProfilePath(file);
  // Taken before the read: a file that changes in between reads afresh next time.
  entry.state = stateOf(entry.path);
  entry.text = ProfileText{};
  entry.readable = load(entry.path, entry.text);
  return entry.readable ? &entry.text : nullptr;
}

std::optional<std::string> lookup(const std::string& file, const std::string& section,
                                  const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(profileLock());
  ProfileText storage;
  const ProfileText* found = readProfile(file, storage);
  if (!found) return std::nullopt;
  const ProfileText& profile = *found;
  const auto range = findSection(profile, section);
  if (!range) return std::nullopt;
  const auto index = findKey(profile, *range, key);
  if (!index) return std::nullopt;
  return std::string(profile.lines[*index].value());
}

// A line break inside a value would split it into a second, foreign line of the file.
std::string singleLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

ProfileReadScope::ProfileReadScope() {
  if (tReadScope == nullptr) tReadScope = new ReadScope;
  ++tReadScope->depth;
}

ProfileReadScope::~ProfileReadScope() {
  if (--tReadScope->depth == 0) {
    delete tReadScope;
    tReadScope = nullptr;
  }
}

std::string resolveProfilePath(const std::string& file) {
  const bool hasFolder =
      file.find_first_of("/\\") != std::string::npos || (file.size() >= 2 && file[1] == ':');
  if (!hasFolder) return joinPath(windowsDirectory(), file);
  return nativePath(file);
}

int getProfileInt(const std::string& file, const std::string& section, const std::string& key,
                  int defaultValue) {
  const auto value = lookup(file, section, key);
  return value ? profileIntegerValue(*value, defaultValue) : defaultValue;
}

std::string getProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& defaultValue) {
  auto value = lookup(file, section, key);
  return value ? std::move(*value) : defaultValue;
}

bool writeProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(profileLock());
  const std::string path = resolveProfilePath(file);
  ProfileText profile;
  if (!load(path, profile)) {
    if (fileExists(path)) return false;  // there but unreadable: never overwrite it blind
    profile = ProfileText{};
  }
  const std::string keyName = singleLine(trim(key));
  const std::string sectionName = singleLine(trim(section));
  if (keyName.empty() || sectionName.empty()) return false;
  const std::string newValue = singleLine(value);
  auto range = findSection(profile, sectionName);
  if (!range) {
    // A new section goes at the end, after a blank line when the file has content.
    if (!profile.lines.empty() && !trim(profile.lines.back().text).empty()) {
      profile.lines.push_back(classify(""));
    }
    profile.lines.push_back(classify("[" + sectionName + "]"));
    profile.lines.push_back(classify(keyName + "=" + newValue));
    profile.endsWithNewline = true;
    return store(path, profile);
  }
  if (const auto index = findKey(profile, *range, keyName)) {
    // The key keeps its spelling and place; only its value changes.
    Line& line = profile.lines[*index];
    line = classify(std::string(line.name()) + "=" + newValue);
    return store(path, profile);
  }
  // A new key goes after the section's last non-blank line.
  std::size_t insertAt = range->end;
  while (insertAt > range->header + 1 && trim(profile.lines[insertAt - 1].text).empty()) --insertAt;
  profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                       classify(keyName + "=" + newValue));
  if (insertAt == profile.lines.size() - 1) profile.endsWithNewline = true;
  return store(path, profile);
}

bool deleteProfileKey(const std::string& file, const std::string& section, const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(profileLock());
  const std::string path = resolveProfilePath(file);
  ProfileText profile;
  if (!load(path, profile)) return !fileExists(path);
  const auto range = findSection(profile, section);
  if (!range) return true;
  const auto index = findKey(profile, *range, key);
  if (!index) return true;
  profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(*index));
  return store(path, profile);
}

bool deleteProfileSection(const std::string& file, const std::string& section) {
  std::lock_guard<std::recursive_mutex> guard(profileLock());
  const std::string path = resolveProfilePath(file);
  ProfileText profile;
  if (!load(path, profile)) return !fileExists(path);
  const auto range = findSection(profile, section);
  if (!range) return true;
  profile.lines.erase(profile.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                      profile.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
  return store(path, profile);
}

std::vector<std::string> getProfileKeys(const std::string& file, const std::string& section) {
  std::lock_guard<std::recursive_mutex> guard(profileLock());
  std::vector<std::string> keys;
  ProfileText storage;
  const ProfileText* found = readProfile(file, storage);
  if (!found) return keys;
  const ProfileText& profile = *found;
  const auto range = findSection(profile, section);
  if (!range) return keys;
  for (std::size_t i = range->header + 1; i < range->end; ++i) {
    if (profile.lines[i].kind == Line::Kind::Key) keys.emplace_back(profile.lines[i].name());
  }
  return keys;
}

}  // namespace platform
