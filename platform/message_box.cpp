// Routing of message boxes to the installed responder or to the backend's own box.
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/internal/native_message_box.h"

namespace platform {
namespace {

// Atomic because boxes may be shown on one thread while another swaps the responder. It protects
// the pointer alone: the object must outlive any answer() call still running.
std::atomic<MessageBoxResponder*> installedResponder{nullptr};

// The prefix set through setUnseenMessageBoxLog; read at every box, set rarely.
struct UnseenLog {
  std::mutex mutex;
  std::optional<std::string> prefix;
};
UnseenLog& unseenLog() {
  static UnseenLog log;
  return log;
}

// Returns a copy made under the lock, so the caller can keep using its characters after another
// thread changes the prefix.
std::optional<std::string> unseenLogPrefix() {
  UnseenLog& log = unseenLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  return log.prefix;
}

// The answer of a box nobody can see: the choice that changes nothing.
MessageBoxAnswer unseenAnswer(MessageBoxButtons buttons, const char*& name) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
      name = "ok";
      return MessageBoxAnswer::Ok;
    case MessageBoxButtons::YesNo:
      name = "no";
      return MessageBoxAnswer::No;
    case MessageBoxButtons::OkCancel:
    case MessageBoxButtons::YesNoCancel:
    case MessageBoxButtons::RetryCancel:
      break;
  }
  // Reached by the three kinds that have a Cancel button.
  name = "cancel";
  return MessageBoxAnswer::Cancel;
}

MessageBoxAnswer logMessageBox(const MessageBoxRequest& request, const char* prefix) {
  const char* name = "";
  const MessageBoxAnswer answer = unseenAnswer(request.buttons, name);
  // A prefix of "-" drops the line but not the answer. The prefix is joined without a separator:
  // "quen: " with caption "Scan", text "Go on?" and YesNo gives "quen: message box: Scan: Go on?
  // (answered no)".
  if (std::strcmp(prefix, "-") != 0) {
    const std::string line = std::string(prefix) + "message box: " + request.caption + ": " +
                             request.text + " (answered " + name + ")\n";
    std::fputs(line.c_str(), stderr);
  }
  return answer;
}

}  // namespace

MessageBoxAnswer showMessageBox(const MessageBoxRequest& request) {
  if (MessageBoxResponder* responder = installedResponder.load()) return responder->answer(request);
  // An empty prefix set by call still counts as set, whereas an empty environment variable below
  // counts as absent.
  if (const std::optional<std::string> prefix = unseenLogPrefix()) {
    return logMessageBox(request, prefix->c_str());
  }
  if (const char* log = std::getenv("QUEN_MESSAGEBOX_LOG"); log && *log) {
    return logMessageBox(request, log);
  }
  return internal::showNativeMessageBox(request);
}

void setUnseenMessageBoxLog(const char* prefix) {
  UnseenLog& log = unseenLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (prefix) {
    log.prefix = std::string(prefix);
  } else {
    log.prefix.reset();
  }
}

MessageBoxResponder* setMessageBoxResponder(MessageBoxResponder* responder) {
  // Swapping in one step hands each caller exactly the responder it displaced, ready to be put
  // back later.
  return installedResponder.exchange(responder);
}

}  // namespace platform
