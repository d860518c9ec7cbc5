// Windows and message queues on POSIX: our own window objects, one message queue per thread,
// and window timers that the queue turns into kMsgTimer messages when they fall due.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/internal/module_slot.h"
#include "platform/windows.h"

namespace platform {
namespace {

struct Timer {
  WindowHandle window;
  uint32_t id;
  uint32_t periodMs;
  uint64_t dueAt;  // monotonic milliseconds
};

struct Queue {
  std::deque<Message> posted;
  std::vector<Timer> timers;
  std::condition_variable arrived;
};

struct Window {
  std::string className;
  std::shared_ptr<WindowProcedure> procedure;
  WindowHandle parent;
  std::thread::id thread;
  bool enabled = true;
};

// All windows and queues of the process. Handles are numbers that are never reused, so a stale
// handle is simply unknown; they are never dereferenced.
struct Registry {
  std::mutex lock;
  std::map<WindowHandle, Window> windows;
  std::map<std::thread::id, std::unique_ptr<Queue>> queues;
  uintptr_t nextHandle = 0x1000;
  uint32_t nextThreadTimerId = 0x7F00;
  WindowHandle foreground = nullptr;

  Queue& queueOf(std::thread::id thread);
  Window* find(WindowHandle handle) {
    const auto found = windows.find(handle);
    return found == windows.end() ? nullptr : &found->second;
  }
};

// Released when the module is unloaded, so a host that loads the library again starts afresh
// and keeps nothing of the old one. Windows may still be destroyed from other objects'
// destructors after that; an empty stand-in that is never destroyed then answers them.
constinit internal::ModuleSlot<Registry> gRegistry;
internal::ModuleSlotRelease<Registry> gRegistryRelease(gRegistry);
union AfterRelease {
  AfterRelease() : registry() {}
  ~AfterRelease() {}
  Registry registry;
};
AfterRelease gAfterRelease;

Registry& registry() {
  Registry* registry = gRegistry.get();
  return registry ? *registry : gAfterRelease.registry;
}

void destroyLocked(Registry& state, WindowHandle window);

// When a thread ends, its windows and its queue go with it, as on Windows; a later thread that
// gets the same id starts with an empty queue. A thread-specific key does this rather than a
// thread_local object, whose destructor would pin the module so that a host could never unload
// the library holding it; the key is deleted when the module goes.
void releaseThreadQueue(void*) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  const std::thread::id self = std::this_thread::get_id();
  std::vector<WindowHandle> owned;
  for (const auto& [handle, record] : state.windows) {
    if (record.thread == self) owned.push_back(handle);
  }
  for (WindowHandle window : owned) destroyLocked(state, window);
  state.queues.erase(self);
}

class ThreadQueueKey {
 public:
  ThreadQueueKey() { created_ = ::pthread_key_create(&key_, releaseThreadQueue) == 0; }
  ~ThreadQueueKey() {
    if (created_) ::pthread_key_delete(key_);
  }
  // Marks the calling thread as owning a queue, so that its end releases it.
  void markCurrentThread() {
    if (created_) ::pthread_setspecific(key_, this);
  }

 private:
  pthread_key_t key_{};
  bool created_ = false;
};

ThreadQueueKey threadQueueKey;

Queue& Registry::queueOf(std::thread::id thread) {
  auto& queue = queues[thread];
  if (!queue) {
    queue = std::make_unique<Queue>();
    if (thread == std::this_thread::get_id()) threadQueueKey.markCurrentThread();
  }
  return *queue;
}

// Next message for the calling thread: posted messages first, then a due timer (timers are
// the lowest priority, as on Windows, and a late timer fires once, not once per period missed).
bool takeMessage(Registry& state, Queue& queue, Message& message, bool remove) {
  if (!queue.posted.empty()) {
    message = queue.posted.front();
    if (remove) queue.posted.pop_front();
    return true;
  }
  const uint64_t now = monotonicMilliseconds();
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.dueAt <= now && (!due || timer.dueAt < due->dueAt)) due = &timer;
  }
  if (!due) return false;
  message = Message{due->window, kMsgTimer, due->id, 0};
  if (remove) due->dueAt = now + std::max<uint32_t>(due->periodMs, 1);
  (void)state;
  return true;
}

void destroyLocked(Registry& state, WindowHandle window) {
  std::vector<WindowHandle> children;
  for (const auto& [handle, record] : state.windows) {
    if (record.parent == window) children.push_back(handle);
  }
  for (WindowHandle child : children) destroyLocked(state, child);
  const auto found = state.windows.find(window);
  if (found == state.windows.end()) return;
  auto& timers = state.queueOf(found->second.thread).timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const Timer& timer) { return timer.window == window; }),
               timers.end());
  if (state.foreground == window) state.foreground = nullptr;
  state.windows.erase(found);
}

}  // namespace

WindowHandle createWindow(const std::string& className, WindowProcedure procedure,
                          WindowHandle parent) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  // As on Windows, where a window class cannot be registered without a name.
  if (className.empty() || (parent && !state.find(parent))) return nullptr;
  const auto handle = reinterpret_cast<WindowHandle>(state.nextHandle);
  state.nextHandle += 4;
  state.windows[handle] = Window{className, std::make_shared<WindowProcedure>(std::move(procedure)),
                                 parent, std::this_thread::get_id()};
  state.queueOf(std::this_thread::get_id());
  return handle;
}

// Our windows never show, so a message-only window is an ordinary one.
WindowHandle createMessageWindow(const std::string& className, WindowProcedure procedure) {
  return createWindow(className, std::move(procedure));
}

void destroyWindow(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  destroyLocked(state, window);
}

bool threadQueueReachesHost() { return false; }

bool isWindow(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  return window && state.find(window);
}

std::string windowClassName(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  const Window* record = state.find(window);
  return record ? record->className : std::string();
}

WindowHandle parentWindow(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  const Window* record = state.find(window);
  return record ? record->parent : nullptr;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  std::thread::id thread = std::this_thread::get_id();
  if (window) {
    const Window* record = state.find(window);
    if (!record) return false;
    thread = record->thread;
  }
  Queue& queue = state.queueOf(thread);
  queue.posted.push_back(Message{window, message, wParam, lParam});
  queue.arrived.notify_all();
  return true;
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<WindowProcedure> procedure;
  {
    Registry& state = registry();
    std::lock_guard<std::mutex> guard(state.lock);
    const Window* record = state.find(window);
    if (!record) return 0;
    procedure = record->procedure;
  }
  // Called without the lock: the procedure may create, post to or destroy windows.
  return *procedure ? (*procedure)(window, message, wParam, lParam) : 0;
}

bool peekMessage(Message& message, bool remove) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  return takeMessage(state, state.queueOf(std::this_thread::get_id()), message, remove);
}

bool waitMessage(Message& message, uint32_t timeoutMs) {
  Registry& state = registry();
  std::unique_lock<std::mutex> guard(state.lock);
  Queue& queue = state.queueOf(std::this_thread::get_id());
  const uint64_t deadline = monotonicMilliseconds() + timeoutMs;
  for (;;) {
    if (takeMessage(state, queue, message, true)) return true;
    const uint64_t now = monotonicMilliseconds();
    if (now >= deadline) return false;
    uint64_t wakeAt = deadline;
    for (const Timer& timer : queue.timers) wakeAt = std::min(wakeAt, timer.dueAt);
    queue.arrived.wait_for(guard, std::chrono::milliseconds(wakeAt > now ? wakeAt - now : 1));
  }
}

void translateMessage(const Message&) {
  // Key messages carry no character translation here: our windows get no keyboard input.
}

intptr_t dispatchMessage(const Message& message) {
  if (!message.window) return 0;
  return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

uint32_t setTimer(WindowHandle window, uint32_t id, uint32_t periodMs) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  std::thread::id thread = std::this_thread::get_id();
  if (window) {
    const Window* record = state.find(window);
    if (!record) return 0;
    thread = record->thread;
  } else {
    // A thread timer gets an id of its own choosing, as on Windows.
    id = state.nextThreadTimerId++;
  }
  if (id == 0) return 0;
  Queue& queue = state.queueOf(thread);
  const uint64_t dueAt = monotonicMilliseconds() + std::max<uint32_t>(periodMs, 1);
  for (Timer& timer : queue.timers) {
    if (timer.window == window && timer.id == id) {
      timer.periodMs = periodMs;
      timer.dueAt = dueAt;
      queue.arrived.notify_all();
      return id;
    }
  }
  queue.timers.push_back(Timer{window, id, periodMs, dueAt});
  queue.arrived.notify_all();
  return id;
}

bool killTimer(WindowHandle window, uint32_t id) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  bool removed = false;
  for (auto& [thread, queue] : state.queues) {
    auto& timers = queue->timers;
    const auto end = std::remove_if(timers.begin(), timers.end(), [&](const Timer& timer) {
      return timer.window == window && timer.id == id;
    });
    removed = removed || end != timers.end();
    timers.erase(end, timers.end());
  }
  return removed;
}

bool enableWindow(WindowHandle window, bool enable) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  Window* record = state.find(window);
  if (!record) return false;
  const bool wasDisabled = !record->enabled;
  record->enabled = enable;
  return wasDisabled;
}

bool isWindowEnabled(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  const Window* record = state.find(window);
  return record && record->enabled;
}

bool setForegroundWindow(WindowHandle window) {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.find(window)) return false;
  state.foreground = window;
  return true;
}

WindowHandle foregroundWindow() {
  Registry& state = registry();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.foreground;
}

}  // namespace platform
