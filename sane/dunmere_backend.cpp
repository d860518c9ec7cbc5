// The SANE entry points of the backend: the device list, opening and closing, and the calls
// that go to the opened scanner. The I/O library serves one model per loaded instance, so the
// backend keeps at most one scanner open and probes each model with an instance of its own.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "sane/catalogue.h"
#include "sane/debug_log.h"
#include "sane/io_binding.h"
#include "sane/sane_api.h"
#include "sane/scanner_session.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// if the build hides symbols.
#define DUNMERE_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace dunmere_sane {
namespace {

// The last part of the version code that init reports.
constexpr SANE_Int kBuild = 1;
constexpr SANE_String_Const kDeviceType = "sheetfed scanner";

struct Backend {
  bool initialised = false;
  BackendConfig config;
  std::vector<SANE_Device> devices;
  std::deque<std::string> deviceNames;  // names of the second and further devices of a model
  // Points into `devices` and ends with a null, as SANE requires; whenever `devices` changes, it
  // has to be rebuilt.
  std::vector<const SANE_Device*> deviceList;
  std::unique_ptr<ScannerSession> session;
};

Backend& backend() {
  static Backend instance;
  return instance;
}

// The open scanner for sane_cancel, which may run in a signal handler: it may read nothing but
// this lock-free pointer.
std::atomic<ScannerSession*> cancellable{nullptr};
static_assert(std::atomic<ScannerSession*>::is_always_lock_free);

std::unique_ptr<IoBinding> loadIo() {
  Backend& b = backend();
  std::string error;
  std::unique_ptr<IoBinding> io;
  if (!b.config.ioLibrary.empty()) {
    io = IoBinding::load(b.config.ioLibrary, error);
  } else {
    // Installed beside the backend, else wherever the loader finds it.
    static int anchor = 0;
    const std::string folder = platform::moduleDirectory(&anchor);
    if (!folder.empty()) io = IoBinding::load(platform::joinPath(folder, "libOstrel.so"), error);
    if (!io) io = IoBinding::load("libOstrel.so", error);
  }
  if (!io) debug(kDebugError, "%s", error.c_str());
  return io;
}

// Turns a frontend's handle into the open session. The handle is compared with the session's
// address and never dereferenced, so a null or foreign value gives nullptr, which the entry points
// below turn into an error or ignore.
ScannerSession* sessionOf(SANE_Handle handle) {
  Backend& b = backend();
  return handle && b.session && handle == b.session.get() ? b.session.get() : nullptr;
}

// What a scanner that did not answer IO_HasScanner means for a frontend. The library's message
// (which device, and how to mend it) goes to the debug output (SANE_DEBUG_DUNMERE).
SANE_Status problemOf(const IoBinding& io) {
  std::string message;
  const int problem = io.deviceProblem(message);
  if (!message.empty()) debug(kDebugError, "%s", message.c_str());
  switch (problem) {
    case OSTREL_PROBLEM_ACCESS_DENIED:
      return SANE_STATUS_ACCESS_DENIED;
    case OSTREL_PROBLEM_BUSY:
      return SANE_STATUS_DEVICE_BUSY;
    default:
      return SANE_STATUS_IO_ERROR;
  }
}

void publish(const ModelInfo& model) {
  backend().devices.push_back(
      {model.name.c_str(), model.vendor.c_str(), model.model.c_str(), kDeviceType});
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The devices of the library's list that the model drives, by internal name, in list order.
std::vector<std::string> devicesOf(const IoBinding& io, const ModelInfo& model) {
  std::vector<std::string> names;
  const std::string text = io.deviceList();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    for (std::size_t at = 0; at <= line.size();) {
      const std::size_t tab = std::min(line.find('\t', at), line.size());
      fields.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    if (fields.size() < 4) continue;
    for (std::size_t at = 0; at <= fields[3].size();) {
      const std::size_t bar = std::min(fields[3].find('|', at), fields[3].size());
      if (sameText(fields[3].substr(at, bar - at), model.key)) names.push_back(fields[2]);
      at = bar + 1;
    }
  }
  return names;
}

// The first device of a model goes by the model's name; every further one by the model's
// name, '@' and its own ("quenscan-m3@usb:001:004"), which open() takes as well.
void publishFurtherDevices(const IoBinding& io, const ModelInfo& model) {
  Backend& b = backend();
  const std::vector<std::string> names = devicesOf(io, model);
  for (std::size_t i = 1; i < names.size(); ++i) {
    b.deviceNames.push_back(std::string(model.name) + "@" + names[i]);
    b.devices.push_back(
        {b.deviceNames.back().c_str(), model.vendor.c_str(), model.model.c_str(), kDeviceType});
  }
}

SANE_Status init(SANE_Int* version, SANE_Auth_Callback) {
  if (version) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, SANE_CURRENT_MINOR, kBuild);
  initDebug();
  Backend& b = backend();
  b.config = readConfig();
  // The models are the library's own; an open scanner keeps those it was opened with.
  if (!b.session) {
    const auto io = loadIo();
    learnModels(io ? io->modelList() : std::string());
  }
  chooseModels(b.config);
  b.initialised = true;
  debug(kDebugCall, "init: looking for %zu models", b.config.models.size());
  return SANE_STATUS_GOOD;
}

void exitBackend() {
  Backend& b = backend();
  cancellable.store(nullptr);
  b.session.reset();
  b.deviceList.clear();
  b.deviceList.shrink_to_fit();
  b.devices.clear();
  b.devices.shrink_to_fit();
  b.config = BackendConfig{};
  b.initialised = false;
  exitDebug();
}

SANE_Status getDevices(const SANE_Device*** list, SANE_Bool) {
  Backend& b = backend();
  if (!list) return SANE_STATUS_INVAL;
  b.devices.clear();
  b.deviceNames.clear();
  b.deviceList.clear();
  if (b.session) {
    // The library is busy with the open scanner; it is the one scanner this process can use.
    publish(b.session->model());
  } else {
    for (const ModelInfo* model : b.config.models) {
      const auto io = loadIo();
      if (!io) break;
      // A scanner this user may not open, or one another program holds, is listed all the
      // same: opening it then says what is wrong instead of the scanner seeming absent.
      const bool found = io->hasScanner(model->key.c_str()) != 0;
      if (found || problemOf(*io) != SANE_STATUS_IO_ERROR) {
        publish(*model);
        publishFurtherDevices(*io, *model);
      }
      debug(kDebugDetail, "devices: %s %s", model->key.c_str(), found ? "found" : "absent");
    }
  }
  for (const SANE_Device& device : b.devices) b.deviceList.push_back(&device);
  b.deviceList.push_back(nullptr);
  *list = b.deviceList.data();
  return SANE_STATUS_GOOD;
}

SANE_Status open(SANE_String_Const name, SANE_Handle* handle) {
  Backend& b = backend();
  if (!handle) return SANE_STATUS_INVAL;
  *handle = nullptr;
  if (!b.initialised) return SANE_STATUS_INVAL;
  std::string wanted = name ? name : "";
  const ModelInfo* model = nullptr;
  if (wanted.empty()) {
    // The first scanner found.
    const SANE_Device** list = nullptr;
    if (getDevices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list[0]) {
      return b.session ? SANE_STATUS_DEVICE_BUSY : SANE_STATUS_INVAL;
    }
    wanted = list[0]->name;
  }
  // "MODEL@DEVICE" names one of several devices of the model.
  const std::size_t at = wanted.find('@');
  model = findModel(wanted.substr(0, at));
  if (!model) {
    debug(kDebugError, "open: no scanner named \"%s\"", wanted.c_str());
    return SANE_STATUS_INVAL;
  }
  if (b.session) {
    debug(kDebugError, "open: %s is open already; the backend serves one scanner at a time",
          b.session->model().name.c_str());
    return SANE_STATUS_DEVICE_BUSY;
  }
  auto io = loadIo();
  if (!io) return SANE_STATUS_IO_ERROR;
  const std::string key = at == std::string::npos ? model->key : model->key + wanted.substr(at);
  if (io->hasScanner(key.c_str()) == 0) {
    debug(kDebugError, "open: the scanner %s does not answer", key.c_str());
    return problemOf(*io);
  }
  b.session = std::make_unique<ScannerSession>(*model, std::move(io));
  *handle = b.session.get();
  cancellable.store(b.session.get());
  debug(kDebugCall, "open: %s", model->key.c_str());
  return SANE_STATUS_GOOD;
}

void close(SANE_Handle handle) {
  if (!sessionOf(handle)) return;
  cancellable.store(nullptr);
  backend().session.reset();
  debug(kDebugCall, "close");
}

const SANE_Option_Descriptor* optionDescriptor(SANE_Handle handle, SANE_Int option) {
  ScannerSession* s = sessionOf(handle);
  return s ? s->descriptor(option) : nullptr;
}

SANE_Status controlOption(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                          SANE_Int* info) {
  ScannerSession* s = sessionOf(handle);
  return s ? s->control(option, action, value, info) : SANE_STATUS_INVAL;
}

SANE_Status getParameters(SANE_Handle handle, SANE_Parameters* params) {
  ScannerSession* s = sessionOf(handle);
  // A null `params` is refused before it is dereferenced for the session.
  return s && params ? s->parameters(*params) : SANE_STATUS_INVAL;
}

SANE_Status start(SANE_Handle handle) {
  ScannerSession* s = sessionOf(handle);
  return s ? s->start() : SANE_STATUS_INVAL;
}

SANE_Status read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
  ScannerSession* s = sessionOf(handle);
  // Checked first because the length is zeroed before the handle is judged: a call with a bad
  // handle still reports 0 bytes.
  if (!length) return SANE_STATUS_INVAL;
  *length = 0;
  return s ? s->read(data, maxLength, *length) : SANE_STATUS_INVAL;
}

// Async-signal-safe: one atomic load and one atomic store, no lock, no allocation, no output.
void cancel(SANE_Handle handle) {
  ScannerSession* s = cancellable.load();
  if (s && s == handle) s->requestCancel();
}

SANE_Status setIoMode(SANE_Handle handle, SANE_Bool nonBlocking) {
  // The handle is judged before the mode, so a bad one gives INVAL whichever mode is asked for.
  if (!sessionOf(handle)) return SANE_STATUS_INVAL;
  // The I/O library's calls block until the rows are there.
  return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status getSelectFd(SANE_Handle handle, SANE_Int* fd) {
  if (!sessionOf(handle) || !fd) return SANE_STATUS_INVAL;
  // There is no descriptor to wait on, so a frontend has to call read and let it block.
  return SANE_STATUS_UNSUPPORTED;
}

// Returns string literals, which the caller must not free. The switch has no default, so a
// compiler can warn about a status left out; values outside the enumeration reach the last line.
SANE_String_Const statusText(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_GOOD:
      return "Success";
    case SANE_STATUS_UNSUPPORTED:
      return "Operation not supported";
    case SANE_STATUS_CANCELLED:
      return "Operation was cancelled";
    case SANE_STATUS_DEVICE_BUSY:
      return "Device busy";
    case SANE_STATUS_INVAL:
      return "Invalid argument";
    case SANE_STATUS_EOF:
      return "End of file reached";
    case SANE_STATUS_JAMMED:
      return "Document feeder jammed";
    case SANE_STATUS_NO_DOCS:
      return "Document feeder out of documents";
    case SANE_STATUS_COVER_OPEN:
      return "Scanner cover is open";
    case SANE_STATUS_IO_ERROR:
      return "Error during device I/O";
    case SANE_STATUS_NO_MEM:
      return "Out of memory";
    case SANE_STATUS_ACCESS_DENIED:
      return "Access to resource has been denied";
  }
  return "Unknown SANE status code";
}

}  // namespace
}  // namespace dunmere_sane

namespace ds = dunmere_sane;

// The names the meta-backend resolves, and the plain names for a frontend linked to this
// backend alone. The library is linked with symbolic binding, so calls inside it never land in
// another module's functions of the same plain name.
#define DUNMERE_SANE_ENTRY(result, plain, prefixed, params, args) \
  DUNMERE_SANE_EXPORT result prefixed params { return args; }     \
  DUNMERE_SANE_EXPORT result plain params { return args; }

// Each use defines two functions with the same body, here sane_dunmere_init and sane_init, both
// calling ds::init directly and not each other. The parameter and argument lists must use the same
// names. The void entries work too, since C++ allows returning a void expression.
DUNMERE_SANE_ENTRY(SANE_Status, sane_init, sane_dunmere_init,
                   (SANE_Int * version, SANE_Auth_Callback authorize), ds::init(version, authorize))
DUNMERE_SANE_ENTRY(void, sane_exit, sane_dunmere_exit, (void), ds::exitBackend())
DUNMERE_SANE_ENTRY(SANE_Status, sane_get_devices, sane_dunmere_get_devices,
                   (const SANE_Device*** list, SANE_Bool localOnly),
                   ds::getDevices(list, localOnly))
DUNMERE_SANE_ENTRY(SANE_Status, sane_open, sane_dunmere_open,
                   (SANE_String_Const name, SANE_Handle* handle), ds::open(name, handle))
DUNMERE_SANE_ENTRY(void, sane_close, sane_dunmere_close, (SANE_Handle handle), ds::close(handle))
DUNMERE_SANE_ENTRY(const SANE_Option_Descriptor*, sane_get_option_descriptor,
                   sane_dunmere_get_option_descriptor, (SANE_Handle handle, SANE_Int option),
                   ds::optionDescriptor(handle, option))
DUNMERE_SANE_ENTRY(SANE_Status, sane_control_option, sane_dunmere_control_option,
                   (SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                    SANE_Int* info),
                   ds::controlOption(handle, option, action, value, info))
DUNMERE_SANE_ENTRY(SANE_Status, sane_get_parameters, sane_dunmere_get_parameters,
                   (SANE_Handle handle, SANE_Parameters* params), ds::getParameters(handle, params))
DUNMERE_SANE_ENTRY(SANE_Status, sane_start, sane_dunmere_start, (SANE_Handle handle),
                   ds::start(handle))
DUNMERE_SANE_ENTRY(SANE_Status, sane_read, sane_dunmere_read,
                   (SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length),
                   ds::read(handle, data, maxLength, length))
DUNMERE_SANE_ENTRY(void, sane_cancel, sane_dunmere_cancel, (SANE_Handle handle), ds::cancel(handle))
DUNMERE_SANE_ENTRY(SANE_Status, sane_set_io_mode, sane_dunmere_set_io_mode,
                   (SANE_Handle handle, SANE_Bool nonBlocking), ds::setIoMode(handle, nonBlocking))
DUNMERE_SANE_ENTRY(SANE_Status, sane_get_select_fd, sane_dunmere_get_select_fd,
                   (SANE_Handle handle, SANE_Int* fd), ds::getSelectFd(handle, fd))
DUNMERE_SANE_ENTRY(SANE_String_Const, sane_strstatus, sane_dunmere_strstatus, (SANE_Status status),
                   ds::statusText(status))
