// The web view's answer to a page's permission requests, and the microphone grants behind it.
#include "host/core/media_permission.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace host {
namespace {

TEST(PermissionDecision, MicrophoneNeedsOurPageAndTheProgramsAnswerTheRestOurPageAlone) {
  using enum PermissionKind;
  struct Case {
    PermissionKind kind;
    bool embedded, granted, allowed;
  } cases[] = {
      {Microphone, true, true, true},
      {Microphone, true, false, false},   // before the program's answer
      {Microphone, false, true, false},   // another origin, even after our page was granted
      {Microphone, false, false, false},
      {Camera, true, false, true},
      {Screen, true, false, true},
      {Notification, true, false, true},
      {Clipboard, true, false, true},
      {DeviceInfo, true, false, true},
      {Camera, false, true, false},
      {Screen, false, true, false},
      {Notification, false, true, false},
      {Clipboard, false, true, false},
      {DeviceInfo, false, true, false},
      {Other, true, true, false},  // geolocation, pointer lock, media keys, ...
  };
  for (const auto& c : cases)
    EXPECT_EQ(allow_permission(c.kind, c.embedded, c.granted), c.allowed)
        << int(c.kind) << " embedded=" << c.embedded << " granted=" << c.granted;
}

TEST(MicrophoneGrants, PerViewUntilItsNextDocument) {
  MicrophoneGrants grants;
  EXPECT_FALSE(grants.granted("main"));
  grants.grant("main");
  grants.grant("main");
  EXPECT_TRUE(grants.granted("main"));
  EXPECT_FALSE(grants.granted("other"));
  grants.revoke("other");
  EXPECT_TRUE(grants.granted("main"));
  grants.revoke("main");
  EXPECT_FALSE(grants.granted("main"));

  // Granted from worker threads while the main thread reads.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&grants, i] { grants.grant("view" + std::to_string(i)); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(grants.granted("view" + std::to_string(i)));
}

}  // namespace
}  // namespace host
