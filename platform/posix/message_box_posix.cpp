// The POSIX message box: a window when a display is named and GTK opens it, unless
// QUEN_MESSAGEBOX_ANSWER answers it. Otherwise the box goes to stderr and the answer comes from
// QUEN_MESSAGEBOX_ANSWER, or is the box's first button while someone may be watching (a
// terminal or a display the toolkit cannot use). A box nobody can see (no terminal, no display: a
// service, a batch job) is answered with the safe choice, Cancel, or No where there is no Cancel,
// so that no "try again?" box can be answered yes for ever. With QUEN_MESSAGEBOX_ANSWER=ask the box
// becomes a prompt on the controlling terminal; without a terminal (or at end of input) it is
// answered with the safe choice too.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/internal/native_message_box.h"
#include "platform/posix/gtk_api.h"

namespace platform::internal {
namespace {

using internal::GtkApi;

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
    case MessageBoxButtons::Ok:
      return {MessageBoxAnswer::Ok};
    case MessageBoxButtons::OkCancel:
      return {MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel};
    case MessageBoxButtons::YesNo:
      return {MessageBoxAnswer::Yes, MessageBoxAnswer::No};
    case MessageBoxButtons::YesNoCancel:
      return {MessageBoxAnswer::Yes, MessageBoxAnswer::No, MessageBoxAnswer::Cancel};
    case MessageBoxButtons::RetryCancel:
      return {MessageBoxAnswer::Retry, MessageBoxAnswer::Cancel};
  }
  return {MessageBoxAnswer::Ok};
}

bool variableSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Someone may read the box: stderr or stdin is a terminal, or a display is attached.
bool someoneMaySee() {
  return ::isatty(STDERR_FILENO) || ::isatty(STDIN_FILENO) || variableSet("DISPLAY") ||
         variableSet("WAYLAND_DISPLAY");
}

// Writes the box and its answer to stderr; the same box with the same answer straight after is
// not written again, so a prompt repeated by its caller leaves one line. Only a hash of the last
// line is kept: nothing here needs destroying when the module goes.
void writeBox(const std::string& line) {
  static std::mutex lock;
  static std::size_t lastLine = 0;
  const std::size_t hash = std::hash<std::string>{}(line);
  std::lock_guard<std::mutex> guard(lock);
  if (hash == lastLine) return;
  lastLine = hash;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

const char* iconName(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None:
      return "";
    case MessageBoxIcon::Information:
      return " (information)";
    case MessageBoxIcon::Warning:
      return " (warning)";
    case MessageBoxIcon::Error:
      return " (error)";
    case MessageBoxIcon::Question:
      return " (question)";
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
    while (!typed.empty() &&
           (typed.back() == '\n' || typed.back() == '\r' || typed.back() == ' ')) {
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

// The box as a window on the display. Closing it without a button (Esc, the close box) is the
// safe choice.
MessageBoxAnswer askOnDisplay(const GtkApi& gtk, const MessageBoxRequest& request,
                              const std::vector<MessageBoxAnswer>& buttons) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (request.icon) {
    case MessageBoxIcon::None:
      break;
    case MessageBoxIcon::Information:
      type = GTK_MESSAGE_INFO;
      break;
    case MessageBoxIcon::Warning:
      type = GTK_MESSAGE_WARNING;
      break;
    case MessageBoxIcon::Error:
      type = GTK_MESSAGE_ERROR;
      break;
    case MessageBoxIcon::Question:
      type = GTK_MESSAGE_QUESTION;
      break;
  }
  GtkWidget* box = gtk.gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                              "%s", request.text.c_str());
  gtk.gtk_window_set_title(reinterpret_cast<GtkWindow*>(box), request.caption.c_str());
  gtk.gtk_window_set_position(reinterpret_cast<GtkWindow*>(box), GTK_WIN_POS_CENTER);
  internal::setModuleWindowIcon(gtk, reinterpret_cast<GtkWindow*>(box));
  auto* dialog = reinterpret_cast<GtkDialog*>(box);
  for (MessageBoxAnswer button : buttons) {
    std::string label = std::string("_") + buttonName(button);
    label[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[1])));
    gtk.gtk_dialog_add_button(dialog, label.c_str(), static_cast<int>(button));
  }
  gtk.gtk_dialog_set_default_response(dialog, static_cast<int>(buttons.front()));
  const int response = gtk.gtk_dialog_run(dialog);
  gtk.gtk_widget_destroy(box);
  internal::runPendingGtkEvents(gtk);
  for (MessageBoxAnswer button : buttons) {
    if (response == static_cast<int>(button)) return button;
  }
  return unattendedAnswer(buttons);
}

MessageBoxAnswer showNativeMessageBox(const MessageBoxRequest& request) {
  const std::vector<MessageBoxAnswer> buttons = buttonsOf(request.buttons);
  MessageBoxAnswer answer = buttons.front();
  const char* wanted = std::getenv("QUEN_MESSAGEBOX_ANSWER");
  if (wanted && strcasecmp(wanted, "ask") == 0) return askOnTerminal(request, buttons);
  const char* unseen = "";
  const GtkApi* gtk = wanted ? nullptr : gtkApi();
  if (gtk) {
    answer = askOnDisplay(*gtk, request, buttons);
  } else if (wanted) {
    for (MessageBoxAnswer button : buttons) {
      if (strcasecmp(wanted, buttonName(button)) == 0) answer = button;
    }
  } else if (!someoneMaySee()) {
    answer = unattendedAnswer(buttons);
    unseen = " (nobody to answer)";
  }
  std::string buttonList;
  for (MessageBoxAnswer button : buttons) {
    if (!buttonList.empty()) buttonList += '/';
    buttonList += buttonName(button);
  }
  writeBox("[message box" + std::string(iconName(request.icon)) + "] " + request.caption + ": " +
           request.text + " [" + buttonList + "] -> " + buttonName(answer) + unseen + "\n");
  return answer;
}

}  // namespace platform::internal
