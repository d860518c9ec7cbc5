// Loading shared libraries at run time and looking their symbols up by name.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  // Loads by file name or path. A name ending in ".dll" also finds the platform's own file
  // name for it on POSIX ("Ostrel.dll" -> "libOstrel.so", "Ostrel.so"), letter case ignored.
  // POSIX search order: the given folder (or, for a bare name, the program's folder), then the
  // loader's search path for a bare or ".dll" name; never the current directory. Windows
  // searches as LoadLibrary does. Returns nullptr when the
  // library cannot be loaded; lastError() then says why (per thread).
  static std::unique_ptr<DynamicLibrary> load(const std::string& name);
  static std::string lastError();

  ~DynamicLibrary();  // unloads
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Address of an exported symbol, or nullptr.
  [[nodiscard]] void* symbol(const char* name) const;

  // A symbol that some module already loaded in the process exports (how a data source finds
  // the source manager that loaded it). POSIX searches the global scope, then the named module
  // if it is already loaded (one loaded in local scope, whose symbols the global scope does not
  // show); it never loads a module. Windows asks the named module ("twain_32.dll"). nullptr
  // when there is none.
  [[nodiscard]] static void* processSymbol(const char* moduleName, const char* name);
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

}  // namespace platform
