// Message boxes without a responder answer from the environment (the responder's own tests are
// shared with the Windows suite).
#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "temp_folder.h"

namespace {

using platform_test::ScopedEnvironment;

TEST(MessageBoxTest, DefaultAnswersFromTheEnvironmentWhenTheBoxHasThatButton) {
  struct Case {
    const char* setting;
    platform::MessageBoxButtons buttons;
    platform::MessageBoxAnswer expected;
  };
  const Case cases[] = {
      {nullptr, platform::MessageBoxButtons::OkCancel, platform::MessageBoxAnswer::Ok},
      {"cancel", platform::MessageBoxButtons::OkCancel, platform::MessageBoxAnswer::Cancel},
      {"CANCEL", platform::MessageBoxButtons::Ok, platform::MessageBoxAnswer::Ok},
      {nullptr, platform::MessageBoxButtons::YesNo, platform::MessageBoxAnswer::Yes},
      {"no", platform::MessageBoxButtons::YesNoCancel, platform::MessageBoxAnswer::No},
      {"retry", platform::MessageBoxButtons::RetryCancel, platform::MessageBoxAnswer::Retry},
      {"nonsense", platform::MessageBoxButtons::RetryCancel, platform::MessageBoxAnswer::Retry},
  };
  for (const Case& c : cases) {
    ScopedEnvironment answer("QUEN_MESSAGEBOX_ANSWER", c.setting);
    EXPECT_EQ(platform::showMessageBox(nullptr, "text", "caption", c.buttons), c.expected)
        << (c.setting ? c.setting : "(unset)");
  }
}

}  // namespace
