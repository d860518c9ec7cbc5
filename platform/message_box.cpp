// Routing of message boxes to the installed responder or to the backend's own box.
#include "platform/message_box.h"

#include <atomic>

#include "platform/internal/native_message_box.h"

namespace platform {
namespace {

std::atomic<MessageBoxResponder*> installedResponder{nullptr};

}  // namespace

MessageBoxAnswer showMessageBox(const MessageBoxRequest& request) {
  if (MessageBoxResponder* responder = installedResponder.load()) return responder->answer(request);
  return internal::showNativeMessageBox(request);
}

MessageBoxResponder* setMessageBoxResponder(MessageBoxResponder* responder) {
  return installedResponder.exchange(responder);
}

}  // namespace platform
