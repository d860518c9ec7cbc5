// Message boxes on every platform: a scripted responder sees every box and answers it, until it
// is removed again.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/message_box.h"

namespace {

// The responder stands in for a person at the screen: showMessageBox hands it the request, it
// keeps a copy in seen and returns the next answer of its queue. The test installs a local
// responder, shows two boxes and then compares answers and recorded requests. The previous
// responder has to be put back before the local one goes out of scope, since it is installed by
// pointer.
class ScriptedResponder : public platform::MessageBoxResponder {
 public:
  explicit ScriptedResponder(std::deque<platform::MessageBoxAnswer> answers)
      : answers_(std::move(answers)) {}
  platform::MessageBoxAnswer answer(const platform::MessageBoxRequest& request) override {
    seen.push_back(request);
    // The script needs one answer for every box shown, because front() on an empty deque is
    // undefined.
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
  // Installing returns the responder being replaced, which proves ours was still in place after
  // both boxes.
  EXPECT_EQ(platform::setMessageBoxResponder(previous), &responder);
}

}  // namespace
