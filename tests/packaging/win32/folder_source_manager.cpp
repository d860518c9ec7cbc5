// A stand-in for the TWAIN Working Group's source manager on Windows, for the installer test.
// Like that manager it finds sources by walking the TWAIN folder of its own architecture
// (twain_32 or twain_64 in the Windows folder, sub-folders included) for *.ds files and asking
// each for its identity, and it forwards the application's triplets to the source it opened.
// Wine's own manager knows only the file names sane.ds and gphoto2.ds, so it cannot find a
// source installed in a folder of its product. The source does not know this manager's file
// name, so it posts its notices to the application's window, which hands them back with
// MSG_PROCESSEVENT, as with any manager that takes no notices.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/twain.h"

using namespace twain;

namespace {

constexpr TW_UINT16 kMsgGetFirst = 0x4;
constexpr TW_UINT16 kMsgGetNext = 0x5;
constexpr TW_UINT16 kMsgOpenDsm = 0x301;
constexpr TW_UINT16 kMsgCloseDsm = 0x302;
constexpr TW_UINT16 kTwrcEndOfList = 7;
constexpr TW_UINT16 kTwccBadDest = 12;
constexpr TW_UINT32 kApplicationId = 1;
constexpr TW_UINT32 kFirstSourceId = 100;
// Sources live in a folder of their product, rarely deeper; a loop of links cannot hold us.
constexpr int kMaxDepth = 4;

using DsEntry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

struct ListedSource {
  std::wstring path;
  TW_IDENTITY identity;
};

struct Manager {
  bool open = false;
  std::vector<ListedSource> sources;
  size_t next = 0;
  HMODULE library = nullptr;
  DsEntry entry = nullptr;
  TW_IDENTITY opened{};
  TW_UINT16 condition = TWCC_SUCCESS;
};
Manager manager;

DsEntry entryOf(HMODULE module) {
  return reinterpret_cast<DsEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DS_Entry")));
}

// The source's dependencies come from its own folder, as the real manager loads them.
HMODULE loadSource(const std::wstring& path) {
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void probe(const std::wstring& path, TW_IDENTITY* application) {
  HMODULE module = loadSource(path);
  if (!module) return;
  if (DsEntry entry = entryOf(module)) {
    TW_IDENTITY identity{};
    TW_IDENTITY origin = *application;
    if (entry(&origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS) {
      identity.Id = kFirstSourceId + static_cast<TW_UINT32>(manager.sources.size());
      manager.sources.push_back({path, identity});
    }
  }
  FreeLibrary(module);
}

void walk(const std::wstring& folder, int depth, TW_IDENTITY* application) {
  if (depth > kMaxDepth) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      walk(path, depth + 1, application);
    } else if (name.size() > 3 && _wcsicmp(name.c_str() + name.size() - 3, L".ds") == 0) {
      probe(path, application);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

std::wstring twainFolder() {
  wchar_t windows[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(windows) + (sizeof(void*) == 8 ? L"\\twain_64" : L"\\twain_32");
}

TW_UINT16 fail(TW_UINT16 condition) {
  manager.condition = condition;
  return TWRC_FAILURE;
}

TW_UINT16 openSource(TW_IDENTITY* origin, TW_IDENTITY* wanted) {
  if (!manager.open || !wanted || manager.library) return fail(TWCC_SEQERROR);
  for (const ListedSource& source : manager.sources) {
    if (std::strncmp(source.identity.ProductName, wanted->ProductName,
                     sizeof wanted->ProductName) != 0) {
      continue;
    }
    HMODULE module = loadSource(source.path);
    DsEntry entry = module ? entryOf(module) : nullptr;
    if (!entry) {
      if (module) FreeLibrary(module);
      return fail(TWCC_NODS);
    }
    *wanted = source.identity;
    TW_IDENTITY application = *origin;
    if (entry(&application, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, wanted) != TWRC_SUCCESS) {
      // The source's reason is the one the application gets.
      TW_STATUS status{};
      application = *origin;
      entry(&application, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
      FreeLibrary(module);
      return fail(status.ConditionCode);
    }
    manager.library = module;
    manager.entry = entry;
    manager.opened = *wanted;
    return TWRC_SUCCESS;
  }
  return fail(TWCC_NODS);
}

TW_UINT16 closeSource(TW_IDENTITY* origin, TW_IDENTITY* data) {
  if (!manager.library) return fail(TWCC_SEQERROR);
  TW_IDENTITY application = *origin;
  const TW_UINT16 rc = manager.entry(&application, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
  FreeLibrary(manager.library);
  manager.library = nullptr;
  manager.entry = nullptr;
  return rc;
}

TW_UINT16 identityTriplet(TW_IDENTITY* origin, TW_UINT16 msg, TW_IDENTITY* data) {
  switch (msg) {
    case kMsgGetFirst:
      manager.next = 0;
      [[fallthrough]];
    case kMsgGetNext:
      if (!manager.open || !data) return fail(TWCC_SEQERROR);
      if (manager.next >= manager.sources.size()) return kTwrcEndOfList;
      *data = manager.sources[manager.next++].identity;
      return TWRC_SUCCESS;
    case MSG_OPENDS:
      return openSource(origin, data);
    case MSG_CLOSEDS:
      return closeSource(origin, data);
    default:
      return fail(TWCC_BADPROTOCOL);
  }
}

}  // namespace

extern "C" __declspec(dllexport) TW_UINT16 WINAPI
    DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg, TW_UINT16 dat,
              TW_UINT16 msg, TW_MEMREF data) {
  if (!origin) return TWRC_FAILURE;
  // A notice from a source: this manager passes none on.
  if (dat == DAT_NULL) return TWRC_FAILURE;
  if (destination) {
    if (!manager.library || destination->Id != manager.opened.Id) return fail(kTwccBadDest);
    TW_IDENTITY application = *origin;
    return manager.entry(&application, dg, dat, msg, data);
  }
  if (dg != DG_CONTROL) return fail(TWCC_BADPROTOCOL);
  switch (dat) {
    case DAT_PARENT:
      if (msg == kMsgOpenDsm) {
        if (manager.open) return fail(TWCC_SEQERROR);
        origin->Id = kApplicationId;
        manager.sources.clear();
        walk(twainFolder(), 0, origin);
        manager.open = true;
        return TWRC_SUCCESS;
      }
      if (msg == kMsgCloseDsm) {
        if (manager.library) return fail(TWCC_SEQERROR);
        manager.open = false;
        return TWRC_SUCCESS;
      }
      return fail(TWCC_BADPROTOCOL);
    case DAT_IDENTITY:
      return identityTriplet(origin, msg, static_cast<TW_IDENTITY*>(data));
    case DAT_STATUS:
      if (msg != MSG_GET || !data) return fail(TWCC_BADPROTOCOL);
      static_cast<TW_STATUS*>(data)->ConditionCode = manager.condition;
      manager.condition = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    default:
      return fail(TWCC_BADPROTOCOL);
  }
}
