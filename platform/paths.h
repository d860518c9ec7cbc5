// Well-known folders and the mapping of the Windows-style paths the driver uses.
// On POSIX a configurable folder stands for drive C: (environment variable QUEN_SYSTEM_ROOT,
// default $XDG_DATA_HOME/quen/c, or ~/.local/share/quen/c); the Windows directory is its
// "windows" folder, the system directory "windows/system32" below it. A backslash is a
// separator; "c:\quenusb.txt" names <root>/quenusb.txt; other drive letters name sibling
// folders of the root ("d:\x" -> <root>/../d/x). Relative paths stay relative to the current
// directory; absolute POSIX paths pass unchanged.
#pragma once

#include <string>

namespace platform {

[[nodiscard]] std::string windowsDirectory();  // no trailing separator
[[nodiscard]] std::string systemDirectory();   // no trailing separator
[[nodiscard]] std::string currentDirectory();  // no trailing separator

// Folder of the shared library or program that contains the given address (no trailing
// separator); empty when it cannot be told.
[[nodiscard]] std::string moduleDirectory(const void* addressInModule);
// Full file name of that module; empty when it cannot be told.
[[nodiscard]] std::string modulePath(const void* addressInModule);

// Root of the drive that holds a path: "C:\" on Windows, the mapped drive folder on POSIX.
[[nodiscard]] std::string driveRoot(const std::string& path);

// Turns a Windows-style path into one the platform's file functions take. On Windows it is
// returned as given.
[[nodiscard]] std::string nativePath(const std::string& windowsStylePath);

// Joins a folder and a name with the platform's separator.
[[nodiscard]] std::string joinPath(const std::string& folder, const std::string& name);

// The product's folder of the user who runs it, for files that are the user's own (the last
// preview), created when missing; empty when it cannot be had. Windows: %LOCALAPPDATA%\Dunmere.
// POSIX: $XDG_DATA_HOME/quen (default ~/.local/share/quen); when QUEN_SYSTEM_ROOT names the
// folder that stands for drive C:, that root's user area <root>/users/<login name>.
[[nodiscard]] std::string userDataFolder();

// Creates a folder and its parents; true when it exists afterwards.
bool createDirectories(const std::string& folder);

}  // namespace platform
