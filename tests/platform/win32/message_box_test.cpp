// Message boxes on Windows without a responder: unattended runs answer from the environment
// (the responder's own tests are shared with the POSIX suite).
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using platform_win32_test::ScopedEnvironment;

TEST(MessageBoxTest, UnattendedRunsAnswerFromTheEnvironment) {
  using Answer = platform::MessageBoxAnswer;
  using Buttons = platform::MessageBoxButtons;
  struct Case {
    const char* setting;
    Buttons buttons;
    Answer expected;
  };
  const Case cases[] = {
      {"cancel", Buttons::OkCancel, Answer::Cancel},
      {"OK", Buttons::OkCancel, Answer::Ok},
      {"CANCEL", Buttons::Ok, Answer::Ok},  // no such button: the first one
      {"yes", Buttons::YesNo, Answer::Yes},
      {"no", Buttons::YesNoCancel, Answer::No},
      {"retry", Buttons::RetryCancel, Answer::Retry},
      {"nonsense", Buttons::RetryCancel, Answer::Retry},
      // Without the setting the real box is asked for; with no display attached it cannot be
      // shown, and the cautious answer comes back.
      {nullptr, Buttons::OkCancel, Answer::Cancel},
      {nullptr, Buttons::YesNo, Answer::No},
      {nullptr, Buttons::Ok, Answer::Ok},
  };
  for (const Case& c : cases) {
    ScopedEnvironment answer("QUEN_MESSAGEBOX_ANSWER", c.setting);
    EXPECT_EQ(platform::showMessageBox(nullptr, "Scanner not found \xe2\x80\x94 retry?", "OpenDS",
                                       c.buttons, platform::MessageBoxIcon::Warning),
              c.expected)
        << (c.setting ? c.setting : "(unset)");
  }
}

}  // namespace
