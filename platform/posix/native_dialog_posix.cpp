// Native dialogs on POSIX: there are none; the callers keep their headless dialogs.
#include "platform/native_dialog.h"

namespace platform {

bool nativeDialogsAvailable() { return false; }

std::unique_ptr<NativeDialog> createNativeDialog(const NativeDialogDescription&, WindowHandle,
                                                 bool, NativeDialog::EventHandler) {
  return nullptr;
}

std::unique_ptr<NativeDialog> createChildDialog(NativeDialog&, const NativeDialogDescription&,
                                                int, int, NativeDialog::EventHandler) {
  return nullptr;
}

void pumpNativeMessages() {
  Message message;
  while (peekMessage(message, true)) {
    translateMessage(message);
    dispatchMessage(message);
  }
}

void nativeBeep() {}

NativeColour nativeFaceColour() { return {}; }

void setNativeCursor(NativeCursor) {}

}  // namespace platform
