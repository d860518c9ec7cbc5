// Message boxes as a replaceable service. QUEN_MESSAGEBOX_ANSWER ("ok", "cancel", "yes", "no",
// "retry"; a name the box lacks gives its first button) answers a box without a person, on
// every platform, so that an unattended host never waits. Otherwise Windows shows a real
// MessageBox, and the POSIX default writes the box to stderr and answers ok (or the first
// button the box has); "ask" prompts on the terminal there. Tests and hosts install a responder
// that records every box and answers as scripted.
//
// QUEN_MESSAGEBOX_LOG is for a program that must never show a box or prompt: every box is
// answered as nobody could answer it (Cancel, else No, else its only button) and becomes one
// line on stderr that starts with the variable's value; the value "-" writes nothing. A module
// loaded into such a program (a SANE backend inside a frontend) sets the same per copy of this
// layer with setUnseenMessageBoxLog (the I/O library's IO_SetMessageBoxLog), never through the
// environment, which the program's other threads may be reading.
#pragma once

#include <string>

#include "platform/windows.h"

namespace platform {

enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
// The Windows answer codes.
enum class MessageBoxAnswer { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct MessageBoxRequest {
  WindowHandle owner = nullptr;
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  MessageBoxIcon icon = MessageBoxIcon::None;
};

class MessageBoxResponder {
 public:
  virtual ~MessageBoxResponder() = default;
  virtual MessageBoxAnswer answer(const MessageBoxRequest& request) = 0;
};

MessageBoxAnswer showMessageBox(const MessageBoxRequest& request);
inline MessageBoxAnswer showMessageBox(WindowHandle owner, const std::string& text,
                                       const std::string& caption,
                                       MessageBoxButtons buttons = MessageBoxButtons::Ok,
                                       MessageBoxIcon icon = MessageBoxIcon::None) {
  return showMessageBox(MessageBoxRequest{owner, text, caption, buttons, icon});
}

// The QUEN_MESSAGEBOX_LOG behaviour for this module's copy of the layer alone, without touching
// the process environment (which other threads may be reading): prefix as the variable's value,
// nullptr to go back to the variable and the default. Takes precedence over the variable.
void setUnseenMessageBoxLog(const char* prefix);

// Installs a responder (borrowed; the caller keeps it alive) and returns the previous one.
// nullptr restores the platform default.
MessageBoxResponder* setMessageBoxResponder(MessageBoxResponder* responder);

}  // namespace platform
