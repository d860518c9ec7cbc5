// The Windows message box, with UTF-8 texts turned into UTF-16.
#include <windows.h>

#include "platform/internal/native_message_box.h"
#include "platform/win32/wide_text.h"

namespace platform::internal {

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request) {
  UINT style = MB_OK;
  MessageBoxAnswer failed = MessageBoxAnswer::Ok;
  switch (request.buttons) {
    case MessageBoxButtons::Ok: style = MB_OK; break;
    case MessageBoxButtons::OkCancel: style = MB_OKCANCEL; failed = MessageBoxAnswer::Cancel; break;
    case MessageBoxButtons::YesNo: style = MB_YESNO; failed = MessageBoxAnswer::No; break;
    case MessageBoxButtons::YesNoCancel:
      style = MB_YESNOCANCEL;
      failed = MessageBoxAnswer::Cancel;
      break;
    case MessageBoxButtons::RetryCancel:
      style = MB_RETRYCANCEL;
      failed = MessageBoxAnswer::Cancel;
      break;
  }
  switch (request.icon) {
    case MessageBoxIcon::None: break;
    case MessageBoxIcon::Information: style |= MB_ICONINFORMATION; break;
    case MessageBoxIcon::Warning: style |= MB_ICONWARNING; break;
    case MessageBoxIcon::Error: style |= MB_ICONERROR; break;
    case MessageBoxIcon::Question: style |= MB_ICONQUESTION; break;
  }
  const int answer = MessageBoxW(static_cast<HWND>(request.owner),
                                 win32::toWide(request.text).c_str(),
                                 win32::toWide(request.caption).c_str(), style);
  switch (answer) {
    case IDOK: return MessageBoxAnswer::Ok;
    case IDCANCEL: return MessageBoxAnswer::Cancel;
    case IDRETRY: return MessageBoxAnswer::Retry;
    case IDYES: return MessageBoxAnswer::Yes;
    case IDNO: return MessageBoxAnswer::No;
    default: return failed;  // the box could not be shown: the cautious answer
  }
}

}  // namespace platform::internal
