// The Windows message box, with UTF-8 texts turned into UTF-16.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/internal/native_message_box.h"
#include "platform/win32/wide_text.h"

namespace platform::internal {
namespace {

MessageBoxAnswer unattendedAnswer(MessageBoxButtons buttons, const char* wanted) {
  struct Button {
    MessageBoxAnswer answer;
    const char* name;
  };
  constexpr Button kOk{MessageBoxAnswer::Ok, "ok"}, kCancel{MessageBoxAnswer::Cancel, "cancel"},
      kYes{MessageBoxAnswer::Yes, "yes"}, kNo{MessageBoxAnswer::No, "no"},
      kRetry{MessageBoxAnswer::Retry, "retry"};
  std::vector<Button> offered;
  switch (buttons) {
    case MessageBoxButtons::Ok:
      offered = {kOk};
      break;
    case MessageBoxButtons::OkCancel:
      offered = {kOk, kCancel};
      break;
    case MessageBoxButtons::YesNo:
      offered = {kYes, kNo};
      break;
    case MessageBoxButtons::YesNoCancel:
      offered = {kYes, kNo, kCancel};
      break;
    case MessageBoxButtons::RetryCancel:
      offered = {kRetry, kCancel};
      break;
  }
  if (offered.empty()) return MessageBoxAnswer::Ok;
  for (const Button& button : offered) {
    if (_stricmp(wanted, button.name) == 0) return button.answer;
  }
  return offered.front().answer;
}

// A process on a window station nobody sees (a service) would wait for ever on its box.
bool windowStationVisible() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
    return true;  // unknown: let MessageBox decide
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request) {
  UINT style = MB_OK;
  MessageBoxAnswer failed = MessageBoxAnswer::Ok;
  switch (request.buttons) {
    case MessageBoxButtons::Ok:
      style = MB_OK;
      break;
    case MessageBoxButtons::OkCancel:
      style = MB_OKCANCEL;
      failed = MessageBoxAnswer::Cancel;
      break;
    case MessageBoxButtons::YesNo:
      style = MB_YESNO;
      failed = MessageBoxAnswer::No;
      break;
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
    case MessageBoxIcon::None:
      break;
    case MessageBoxIcon::Information:
      style |= MB_ICONINFORMATION;
      break;
    case MessageBoxIcon::Warning:
      style |= MB_ICONWARNING;
      break;
    case MessageBoxIcon::Error:
      style |= MB_ICONERROR;
      break;
    case MessageBoxIcon::Question:
      style |= MB_ICONQUESTION;
      break;
  }
  // Unattended runs (tests, the command-line scanner without a terminal) name the answer in
  // QUEN_MESSAGEBOX_ANSWER, so no box waits for a person who is not there. The box's first
  // button answers when it has no button of that name; "ask" shows the real box.
  if (const char* wanted = std::getenv("QUEN_MESSAGEBOX_ANSWER");
      wanted && *wanted && _stricmp(wanted, "ask") != 0) {
    return unattendedAnswer(request.buttons, wanted);
  }
  if (!windowStationVisible()) {
    const std::string line = "[message box] " + request.caption + ": " + request.text +
                             " -> the cautious answer (nobody to answer)\n";
    OutputDebugStringA(line.c_str());
    std::fputs(line.c_str(), stderr);
    return failed;
  }
  const int answer =
      MessageBoxW(static_cast<HWND>(request.owner), win32::toWide(request.text).c_str(),
                  win32::toWide(request.caption).c_str(), style);
  switch (answer) {
    case IDOK:
      return MessageBoxAnswer::Ok;
    case IDCANCEL:
      return MessageBoxAnswer::Cancel;
    case IDRETRY:
      return MessageBoxAnswer::Retry;
    case IDYES:
      return MessageBoxAnswer::Yes;
    case IDNO:
      return MessageBoxAnswer::No;
    default:
      return failed;  // the box could not be shown: the cautious answer
  }
}

}  // namespace platform::internal
