// Message boxes without a responder answer from the environment, or with the safe choice when
// nobody can see them (the responder's own tests are shared with the Windows suite).
#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_folder.h"

namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxButtons;
using platform_test::ScopedEnvironment;

TEST(MessageBoxTest, DefaultAnswersFromTheEnvironmentWhenTheBoxHasThatButton) {
  // A display is attached: someone may be watching, so an unscripted box takes its first button.
  ScopedEnvironment display("DISPLAY", ":0");
  struct Case {
    const char* setting;
    MessageBoxButtons buttons;
    MessageBoxAnswer expected;
  };
  const Case cases[] = {
      {nullptr, MessageBoxButtons::OkCancel, MessageBoxAnswer::Ok},
      {"cancel", MessageBoxButtons::OkCancel, MessageBoxAnswer::Cancel},
      {"CANCEL", MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
      {nullptr, MessageBoxButtons::YesNo, MessageBoxAnswer::Yes},
      {"no", MessageBoxButtons::YesNoCancel, MessageBoxAnswer::No},
      {"retry", MessageBoxButtons::RetryCancel, MessageBoxAnswer::Retry},
      {"nonsense", MessageBoxButtons::RetryCancel, MessageBoxAnswer::Retry},
  };
  for (const Case& c : cases) {
    ScopedEnvironment answer("QUEN_MESSAGEBOX_ANSWER", c.setting);
    EXPECT_EQ(platform::showMessageBox(nullptr, "text", "caption", c.buttons), c.expected)
        << (c.setting ? c.setting : "(unset)");
  }
}

// Runs the boxes in a child process without a terminal (new session, stdin from /dev/null,
// stderr to a file) and without a display; returns the answers, one letter each, and what the
// child wrote to stderr.
std::string answersWithNobodyToSee(const platform_test::TempFolder& folder, const char* scripted,
                                   std::string& diagnostics) {
  const std::string errors = folder / "stderr.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    std::freopen("/dev/null", "r", stdin);
    std::freopen(errors.c_str(), "w", stderr);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (scripted) {
      ::setenv("QUEN_MESSAGEBOX_ANSWER", scripted, 1);
    } else {
      ::unsetenv("QUEN_MESSAGEBOX_ANSWER");
    }
    std::string letters;
    const MessageBoxButtons sets[] = {
        MessageBoxButtons::OkCancel,    MessageBoxButtons::OkCancel,    MessageBoxButtons::YesNo,
        MessageBoxButtons::YesNoCancel, MessageBoxButtons::RetryCancel, MessageBoxButtons::Ok};
    for (MessageBoxButtons buttons : sets) {
      letters += static_cast<char>(
          '0' + static_cast<int>(platform::showMessageBox(nullptr, "Insert paper", "", buttons)));
    }
    std::FILE* out = std::fopen((folder / "answers.txt").c_str(), "w");
    std::fputs(letters.c_str(), out);
    std::fclose(out);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::stringstream text;
  text << std::ifstream(errors).rdbuf();
  diagnostics = text.str();
  std::string letters;
  std::ifstream(folder / "answers.txt") >> letters;
  return letters;
}

TEST(MessageBoxTest, BoxNobodyCanSeeAnswersTheSafeChoiceAndSaysSoOnce) {
  platform_test::TempFolder folder;
  std::string diagnostics;
  // Cancel, Cancel, No, Cancel, Cancel, Ok (the Windows answer codes as digits).
  EXPECT_EQ(answersWithNobodyToSee(folder, nullptr, diagnostics), "227221");
  // The repeated box is written once; every line says that nobody answered it.
  std::size_t lines = 0, unseen = 0;
  std::istringstream stream(diagnostics);
  for (std::string line; std::getline(stream, line);) {
    ++lines;
    if (line.find("(nobody to answer)") != std::string::npos) ++unseen;
  }
  EXPECT_EQ(lines, 5u) << diagnostics;
  EXPECT_EQ(unseen, 5u) << diagnostics;

  // The scripted answer still decides.
  EXPECT_EQ(answersWithNobodyToSee(folder, "ok", diagnostics), "116641");
  EXPECT_EQ(diagnostics.find("nobody"), std::string::npos) << diagnostics;
}

}  // namespace
