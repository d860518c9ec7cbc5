// The backend's own message box, used when no responder is installed.
#pragma once

#include "platform/message_box.h"

namespace platform::internal {

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request);

}  // namespace platform::internal
