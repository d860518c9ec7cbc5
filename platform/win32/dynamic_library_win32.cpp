// Shared libraries on Windows: LoadLibrary, GetProcAddress, FreeLibrary.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"

namespace platform {
namespace {

// A plain buffer: a thread_local with a destructor would pin this module in memory until the
// thread ends, so a host could never unload the library that holds it (the I/O library, which
// loads the virtual scanner module with it).
thread_local char lastLoadError[512];

void setLastLoadError(const std::string& text) {
  std::snprintf(lastLoadError, sizeof lastLoadError, "%s", text.c_str());
}

std::string describeError(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the text before the error number. With
  // no message at all the result is just " (error 126)", leading space included.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& name) {
  if (name.empty()) {
    setLastLoadError("empty library name");
    return nullptr;
  }
  // A library given with its folder finds its own dependencies in that folder too.
  const bool hasFolder = name.find_first_of("\\/") != std::string::npos;
  HMODULE module =
      LoadLibraryExA(name.c_str(), nullptr, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  if (!module) {
    setLastLoadError(name + ": " + describeError(GetLastError()));
    return nullptr;
  }
  char path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  lastLoadError[0] = '\0';
  return std::unique_ptr<DynamicLibrary>(
      new DynamicLibrary(module, length ? std::string(path, length) : name));
}

std::string DynamicLibrary::lastError() { return std::string(lastLoadError); }

DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform

namespace platform {

void* DynamicLibrary::processSymbol(const char* moduleName, const char* name) {
  if (!moduleName || !name) return nullptr;
  // GetModuleHandleA loads nothing and adds no reference, so the module must already be in the
  // process and stay there while the pointer is used.
  HMODULE module = ::GetModuleHandleA(moduleName);
  return module ? reinterpret_cast<void*>(::GetProcAddress(module, name)) : nullptr;
}

}  // namespace platform
