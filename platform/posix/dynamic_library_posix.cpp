// Shared libraries on POSIX through dlopen. A Windows library name ("Ostrel.dll") also finds
// the POSIX file names for it, in the given folder first.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/paths.h"

namespace platform {
namespace {

// A plain buffer: a thread_local with a destructor would pin this module in memory, so a host
// could never unload the library that holds it.
thread_local char lastLoadError[512];

void setLastLoadError(const std::string& text) {
  std::snprintf(lastLoadError, sizeof lastLoadError, "%s", text.c_str());
}

bool endsWithDll(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

std::string programDirectory() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/'));
}

// File names to try, in order. For "dir/Name.dll": dir/libName.so, dir/Name.so, dir/Name.dll,
// then the same bare names through the loader's search path. A bare name is looked for next to
// the program first, as Windows looks in the application's folder; the current directory is
// not searched, so a file dropped there cannot take the library's place.
std::vector<std::string> candidatesFor(const std::string& name) {
  const std::string native = nativePath(name);
  const auto slash = native.find_last_of('/');
  const std::string file = slash == std::string::npos ? native : native.substr(slash + 1);

  std::vector<std::string> bareNames{file};
  if (endsWithDll(file)) {
    const std::string stem = file.substr(0, file.size() - 4);
    bareNames = {"lib" + stem + ".so", stem + ".so", file};
  }

  std::vector<std::string> candidates;
  const std::string folder =
      slash == std::string::npos ? programDirectory() : native.substr(0, slash);
  if (slash != std::string::npos || !folder.empty()) {
    for (const auto& bare : bareNames) candidates.push_back(folder + "/" + bare);
  }
  // A Windows name with a folder that holds no such library (a mapped Windows folder, say)
  // still finds an installed one. dlopen searches LD_LIBRARY_PATH, the run path and the
  // system folders for a bare name.
  if (slash == std::string::npos || endsWithDll(file)) {
    for (const auto& bare : bareNames) candidates.push_back(bare);
  }
  return candidates;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& name) {
  if (name.empty()) {
    setLastLoadError("empty library name");
    return nullptr;
  }
  std::string firstError;
  for (const auto& spelled : candidatesFor(name)) {
    // Windows file names ignore case: "OSTREL.DLL" in a folder finds "libOstrel.so" there.
    const std::string candidate =
        spelled.find('/') == std::string::npos ? spelled : nativePath(spelled);
    ::dlerror();
    if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      lastLoadError[0] = '\0';
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, candidate));
    }
    const char* why = ::dlerror();
    const std::string message = why ? why : "cannot load " + candidate;
    // The most telling error is the first one about a file that exists but failed to load.
    if (firstError.empty() || (::access(candidate.c_str(), F_OK) == 0 &&
                               firstError.find("No such file") != std::string::npos)) {
      firstError = message;
    }
  }
  setLastLoadError(firstError.empty() ? "cannot load " + name : firstError);
  return nullptr;
}

std::string DynamicLibrary::lastError() { return std::string(lastLoadError); }

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace platform

namespace platform {

void* DynamicLibrary::processSymbol(const char* moduleName, const char* name) {
  if (!name) return nullptr;
  if (void* symbol = ::dlsym(RTLD_DEFAULT, name)) return symbol;
  if (!moduleName) return nullptr;
  // RTLD_NOLOAD only finds a module that is already there; the reference it takes is given back
  // at once, the module's owner keeps it loaded.
  ::dlerror();
  void* handle = ::dlopen(moduleName, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* symbol = ::dlsym(handle, name);
  ::dlclose(handle);
  return symbol;
}

}  // namespace platform
