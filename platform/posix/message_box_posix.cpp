// The POSIX message box: the box goes to stderr and the answer comes from
// QUEN_MESSAGEBOX_ANSWER, or is the box's first button.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/internal/native_message_box.h"

namespace platform::internal {
namespace {

struct ButtonName {
  MessageBoxAnswer answer;
  const char* name;
};
constexpr ButtonName kButtonNames[] = {
    {MessageBoxAnswer::Ok, "ok"},       {MessageBoxAnswer::Cancel, "cancel"},
    {MessageBoxAnswer::Retry, "retry"}, {MessageBoxAnswer::Yes, "yes"},
    {MessageBoxAnswer::No, "no"},
};

const char* buttonName(MessageBoxAnswer answer) {
  for (const auto& button : kButtonNames) {
    if (button.answer == answer) return button.name;
  }
  return "?";
}

std::vector<MessageBoxAnswer> buttonsOf(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok: return {MessageBoxAnswer::Ok};
    case MessageBoxButtons::OkCancel: return {MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel};
    case MessageBoxButtons::YesNo: return {MessageBoxAnswer::Yes, MessageBoxAnswer::No};
    case MessageBoxButtons::YesNoCancel:
      return {MessageBoxAnswer::Yes, MessageBoxAnswer::No, MessageBoxAnswer::Cancel};
    case MessageBoxButtons::RetryCancel:
      return {MessageBoxAnswer::Retry, MessageBoxAnswer::Cancel};
  }
  return {MessageBoxAnswer::Ok};
}

const char* iconName(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None: return "";
    case MessageBoxIcon::Information: return " (information)";
    case MessageBoxIcon::Warning: return " (warning)";
    case MessageBoxIcon::Error: return " (error)";
    case MessageBoxIcon::Question: return " (question)";
  }
  return "";
}

}  // namespace

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request) {
  const std::vector<MessageBoxAnswer> buttons = buttonsOf(request.buttons);
  MessageBoxAnswer answer = buttons.front();
  if (const char* wanted = std::getenv("QUEN_MESSAGEBOX_ANSWER")) {
    for (MessageBoxAnswer button : buttons) {
      if (strcasecmp(wanted, buttonName(button)) == 0) answer = button;
    }
  }
  std::string buttonList;
  for (MessageBoxAnswer button : buttons) {
    if (!buttonList.empty()) buttonList += '/';
    buttonList += buttonName(button);
  }
  std::fprintf(stderr, "[message box%s] %s: %s [%s] -> %s\n", iconName(request.icon),
               request.caption.c_str(), request.text.c_str(), buttonList.c_str(),
               buttonName(answer));
  std::fflush(stderr);
  return answer;
}

}  // namespace platform::internal
