// DS_Entry as a hostile host drives it: any sequence of triplets, in any state, with
// containers and structures full of the input's bytes. Only what no source can check is kept
// honest: pointers point at memory of the stated size, a file transfer writes into a scratch
// folder, and the control panel is never shown. The stand-in I/O library serves tiny pages.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/twain.h"
#include "datasource/twain/ds_entry.h"
#include "datasource/twain/module_owner.h"
#include "datasource/twain/opened_driver.h"
#include "platform/dynamic_library.h"
#include "platform/global_memory.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/windows.h"
#include "tests/datasource/standin/standin_control.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace twain;

// Every question is answered with Cancel, so no prompt can keep the source waiting.
class CancelEverything : public platform::MessageBoxResponder {
 public:
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest&) override {
    return platform::MessageBoxAnswer::Cancel;
  }
};

// The three numbers that select an operation in DS_Entry. A step takes them from the table below
// or, for one choice in sixteen, straight from the input.
struct Triplet {
  TW_UINT32 dg;
  TW_UINT16 dat, msg;
};

// The triplets a host sends, so that short inputs reach the deeper states.
constexpr Triplet kTriplets[] = {
    {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_GET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
    {DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET},
    {DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET},
    {DG_CONTROL, DAT_STATUS, MSG_GET},
    {DG_CONTROL, DAT_XFERGROUP, MSG_GET},
    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
    {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},
    {DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET},
    {DG_IMAGE, DAT_PALETTE8, MSG_GET},
    {DG_IMAGE, DAT_GRAYRESPONSE, MSG_SET},
    {DG_IMAGE, DAT_JPEGCOMPRESSION, MSG_GET},
};
constexpr std::size_t kTripletCount = sizeof kTriplets / sizeof kTriplets[0];

// Size of the shared transfer buffer, 65536 bytes. Memory lengths are reduced modulo this plus
// one, so a length equal to the whole block can still occur.
constexpr std::size_t kMemoryBlock = 1 << 16;

struct Session {
  std::string fileTarget;
  standin::Control* control = nullptr;
  CancelEverything boxes;
};

// Built on the first call and kept until the process ends. It is not deleted, so the responder
// registered by address below stays valid for every later input.
Session& session() {
  static Session* s = [] {
    auto* created = new Session;
    const auto root = quen_fuzz::scratchFolder("ds-entry");
    ::setenv("QUEN_SYSTEM_ROOT", (root / "c").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    platform::createDirectories(platform::windowsDirectory());
    // The settings name the same library that is loaded just below, so the control record obtained
    // here is meant to steer the library the source uses.
    platform::writeProfileString(dunmere::kSettingsFileName, "Drivers", "Driver00",
                                 QUEN_FUZZ_STANDIN_IO);
    // Static, so the library object outlives this lambda; the control pointer comes from a
    // function inside it.
    static auto library = platform::DynamicLibrary::load(QUEN_FUZZ_STANDIN_IO);
    if (!library) std::abort();
    created->control =
        reinterpret_cast<StandinControlFunction>(library->symbol("Standin_Control"))();
    created->fileTarget = (root / "transfer.bmp").string();
    platform::setMessageBoxResponder(&created->boxes);
    return created;
  }();
  return *s;
}

// A global-memory block of the input's bytes, as a host hands a container over.
platform::GlobalHandle hostileBlock(quen_fuzz::FuzzInput& in) {
  // The length is a 16-bit value modulo 65, then capped by what is left: a stored 200 asks for 5
  // bytes.
  const auto bytes = in.bytes(64);
  // An empty run still asks for one byte, so the host's container is not a zero-size request.
  platform::GlobalHandle handle =
      platform::globalAlloc(platform::kGlobalMoveable | platform::kGlobalZeroInit,
                            std::max<std::size_t>(bytes.size(), 1));
  if (handle && !bytes.empty()) {
    std::memcpy(platform::globalLock(handle), bytes.data(), bytes.size());
    platform::globalUnlock(handle);
  }
  // The caller owns the handle; the step that asked for it frees it after the DS_Entry call.
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Session& s = session();
  quen_fuzz::FuzzInput in(data, size);
  *s.control = standin::Control{};
  // These reads come in a fixed order, which is part of the input format: reordering them changes
  // what saved inputs mean. With an empty input, every read gives zero: a 1 x 1 page, no paper,
  // calibration needed, a page end after 0 rows, and block failure 1 with answer 0.
  s.control->width = static_cast<int32_t>(in.range(1, 40));
  s.control->height = static_cast<int32_t>(in.range(1, 24));
  s.control->paperOn = in.choose(4) != 0;
  s.control->calibrationNeeded = in.choose(4) == 0;
  // -1 stands for no early end, because 0 is itself a possible row count.
  s.control->pageEndsAfterRows = in.choose(4) == 0 ? static_cast<int32_t>(in.range(0, 30)) : -1;
  s.control->failBlock = in.choose(4) == 0 ? static_cast<int>(in.range(1, 3)) : 0;
  s.control->failBlockAnswer = -static_cast<int>(in.range(0, 12));

  TW_IDENTITY origin{};
  std::strcpy(origin.ProductName, "Fuzz Host");
  // Shared by all inputs and not cleared between them, which saves an allocation of this size on
  // each run.
  static std::vector<uint8_t> memory(kMemoryBlock);

  for (int step = 0; step < 24 && !in.empty(); ++step) {
    Triplet t = kTriplets[in.choose(kTripletCount)];
    // Braced initializers are evaluated left to right, so the input order is dg, dat, msg. If the
    // input ran out after the table index, this choice reads zero as well and the triplet becomes
    // 0, 0, 0, with a null pData below.
    if (in.choose(16) == 0)
      t = {in.take<uint8_t>() % 3u, in.take<TW_UINT16>(), in.take<TW_UINT16>()};
    // Aligned because it is viewed as several TWAIN structures, and zeroed so that a short fill
    // leaves zeros behind it.
    alignas(16) uint8_t buffer[512] = {};
    const auto fill = in.bytes(sizeof buffer);
    if (!fill.empty()) std::memcpy(buffer, fill.data(), fill.size());
    void* pData = in.choose(32) == 0 ? nullptr : buffer;
    // The handle this step allocates for the source, if any. It is remembered separately because
    // the source may overwrite the field that carried it.
    platform::GlobalHandle given = nullptr;

    if (pData) {
      switch (t.dat) {
        case DAT_IDENTITY: {
          auto* identity = reinterpret_cast<TW_IDENTITY*>(buffer);
          // Three choices in four write the model name that the virtual scanner helpers also use;
          // the rest leave the input's bytes as the name.
          if (in.choose(4) != 0) {
            std::memset(identity->ProductName, 0, sizeof identity->ProductName);
            std::strcpy(identity->ProductName, "QuenScan M3");
          }
          break;
        }
        case DAT_CAPABILITY: {
          // The input's bytes must not remain in the handle field: they would be a wild handle,
          // not a hostile container.
          auto* capability = reinterpret_cast<TW_CAPABILITY*>(buffer);
          given = in.choose(8) == 0 ? nullptr : hostileBlock(in);
          capability->hContainer = given;
          break;
        }
        case DAT_USERINTERFACE:
          reinterpret_cast<TW_USERINTERFACE*>(buffer)->ShowUI = 0;
          reinterpret_cast<TW_USERINTERFACE*>(buffer)->hParent = nullptr;
          break;
        case DAT_EVENT:
          // The event points into the second half of the same buffer, leaving 256 bytes of input
          // data behind the pointer.
          reinterpret_cast<TW_EVENT*>(buffer)->pEvent = buffer + 256;
          break;
        case DAT_SETUPFILEXFER: {
          auto* setup = reinterpret_cast<TW_SETUPFILEXFER*>(buffer);
          // Clearing first and copying at most size minus one keeps the name terminated; a longer
          // path is cut.
          std::memset(setup->FileName, 0, sizeof setup->FileName);
          std::memcpy(setup->FileName, s.fileTarget.c_str(),
                      std::min(s.fileTarget.size(), sizeof setup->FileName - 1));
          break;
        }
        case DAT_IMAGEMEMXFER: {
          auto* transfer = reinterpret_cast<TW_IMAGEMEMXFER*>(buffer);
          // The remainder lies between 0 and 65536: 65537 becomes 0 and 70000 becomes 4463. Either
          // kind of memory below therefore holds the stated length.
          const uint32_t length = transfer->Memory.Length % (kMemoryBlock + 1);
          transfer->Memory.Length = length;
          // The flag comes from the input, so both ways of handing over memory are reached: a
          // handle allocated for this step, or a pointer to the shared block.
          if (transfer->Memory.Flags & TWMF_HANDLE) {
            given = platform::globalAlloc(platform::kGlobalMoveable, std::max<uint32_t>(length, 1));
            transfer->Memory.TheMem = given;
          } else {
            transfer->Memory.TheMem = memory.data();
          }
          break;
        }
        case DAT_IMAGENATIVEXFER:
          // Clears the slot that receives the image handle, so input bytes cannot be mistaken for
          // a handle when it is freed below.
          std::memset(buffer, 0, sizeof(TW_HANDLE));
          break;
        default:
          // No other structure carries a pointer; a triplet the source does not know gets the
          // input's bytes as they are, with every pointer-sized slot cleared.
          if (t.dat > DAT_PALETTE8 || (t.dat > DAT_XFERGROUP && t.dat < DAT_IMAGEINFO))
            std::memset(buffer, 0, sizeof buffer);
          break;
      }
    }

    const TW_UINT16 result = DS_Entry(&origin, t.dg, t.dat, t.msg, pData);

    if (pData && t.dat == DAT_CAPABILITY) {
      auto* capability = reinterpret_cast<TW_CAPABILITY*>(buffer);
      // A container that differs from the one handed in came from the source, and the host must
      // free it. The comparison prevents a second free, since the step's own handle is released
      // below.
      if (capability->hContainer && capability->hContainer != given)
        platform::globalFree(capability->hContainer);
    }
    // The slot counts as an image handle only after a completed transfer; the host then owns the
    // image.
    if (pData && t.dat == DAT_IMAGENATIVEXFER && result == TWRC_XFERDONE) {
      TW_HANDLE image = nullptr;
      std::memcpy(&image, buffer, sizeof image);
      platform::globalFree(image);
    }
    platform::globalFree(given);
    platform::Message message;
    // Empties the message queue before the next step, so messages posted during this call do not
    // pile up.
    while (platform::peekMessage(message, true)) {
    }
  }

  // Whatever state the steps reached, the source is disabled before it is closed, the order
  // TWAIN's states require. The results are ignored, as either call may be out of place by now.
  TW_USERINTERFACE ui{};
  DS_Entry(&origin, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  DS_Entry(&origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  dunmere::DunmereModule::instance().recreateApp();
  return 0;
}
