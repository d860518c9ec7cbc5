// The POSIX message box: the box goes to stderr and the answer comes from
// QUEN_MESSAGEBOX_ANSWER, or is the box's first button. With QUEN_MESSAGEBOX_ANSWER=ask the box
// becomes a prompt on the controlling terminal; without a terminal (or at end of input) it is
// answered with Cancel where the box has one, so no prompt can wait forever.
#include <cctype>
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

// The answer for a box nobody can answer: Cancel (or No) when the box offers it.
MessageBoxAnswer unattendedAnswer(const std::vector<MessageBoxAnswer>& buttons) {
  for (MessageBoxAnswer button : buttons) {
    if (button == MessageBoxAnswer::Cancel) return button;
  }
  for (MessageBoxAnswer button : buttons) {
    if (button == MessageBoxAnswer::No) return button;
  }
  return buttons.front();
}

MessageBoxAnswer askOnTerminal(const MessageBoxRequest& request,
                               const std::vector<MessageBoxAnswer>& buttons) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return unattendedAnswer(buttons);
  std::fprintf(tty, "\n== %s ==\n%s\n", request.caption.c_str(), request.text.c_str());
  MessageBoxAnswer answer = unattendedAnswer(buttons);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::fprintf(tty, "Answer [");
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      std::fprintf(tty, "%s%s", i ? "/" : "", buttonName(buttons[i]));
    }
    std::fprintf(tty, "]: ");
    std::fflush(tty);
    char line[64];
    if (!std::fgets(line, sizeof line, tty)) break;
    std::string typed(line);
    while (!typed.empty() && (typed.back() == '\n' || typed.back() == '\r' || typed.back() == ' ')) {
      typed.pop_back();
    }
    if (typed.empty() && buttons.size() == 1) return buttons.front();
    for (MessageBoxAnswer button : buttons) {
      const std::string name = buttonName(button);
      if (!typed.empty() && (strcasecmp(typed.c_str(), name.c_str()) == 0 ||
                             (typed.size() == 1 && std::tolower(typed[0]) == name[0]))) {
        std::fclose(tty);
        return button;
      }
    }
  }
  std::fclose(tty);
  return answer;
}

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request) {
  const std::vector<MessageBoxAnswer> buttons = buttonsOf(request.buttons);
  MessageBoxAnswer answer = buttons.front();
  const char* wanted = std::getenv("QUEN_MESSAGEBOX_ANSWER");
  if (wanted && strcasecmp(wanted, "ask") == 0) return askOnTerminal(request, buttons);
  if (wanted) {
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
