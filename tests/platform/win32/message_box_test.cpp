// Message boxes on Windows: a scripted responder sees every box and answers it.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/message_box.h"
#include "test_support.h"

namespace {

using platform_win32_test::ScopedEnvironment;

class ScriptedResponder : public platform::MessageBoxResponder {
 public:
  explicit ScriptedResponder(std::deque<platform::MessageBoxAnswer> answers)
      : answers_(std::move(answers)) {}
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    seen.push_back(request);
    const auto next = answers_.front();
    answers_.pop_front();
    return next;
  }
  std::vector<platform::MessageBoxRequest> seen;

 private:
  std::deque<platform::MessageBoxAnswer> answers_;
};

TEST(MessageBoxTest, ResponderRecordsAndAnswersUntilRemoved) {
  ScriptedResponder responder({platform::MessageBoxAnswer::Cancel, platform::MessageBoxAnswer::Ok});
  platform::MessageBoxResponder* previous = platform::setMessageBoxResponder(&responder);
  EXPECT_EQ(platform::showMessageBox(nullptr, "File Error", "Error",
                                     platform::MessageBoxButtons::OkCancel,
                                     platform::MessageBoxIcon::Error),
            platform::MessageBoxAnswer::Cancel);
  EXPECT_EQ(platform::showMessageBox(nullptr, "scan mode is wrong", "warning"),
            platform::MessageBoxAnswer::Ok);
  ASSERT_EQ(responder.seen.size(), 2u);
  EXPECT_EQ(responder.seen[0].text, "File Error");
  EXPECT_EQ(responder.seen[0].caption, "Error");
  EXPECT_EQ(responder.seen[0].buttons, platform::MessageBoxButtons::OkCancel);
  EXPECT_EQ(responder.seen[0].icon, platform::MessageBoxIcon::Error);
  EXPECT_EQ(responder.seen[1].caption, "warning");
  EXPECT_EQ(platform::setMessageBoxResponder(previous), &responder);
}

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
