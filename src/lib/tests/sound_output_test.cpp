// GStreamer's ranks for the web view of a desktop without any sound output.
#include "startup/sound_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SoundOutputStartup, TheDevicelessSinkComesLastAfterTheRanksAlreadySet) {
  const struct {
    std::string current, expected;
  } cases[] = {
      {"", "fakeaudiosink:MAX"},
      {"vah264dec:MAX", "vah264dec:MAX,fakeaudiosink:MAX"},
      {"a:NONE,b:PRIMARY,", "a:NONE,b:PRIMARY,fakeaudiosink:MAX"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vora::ranks_without_sound_output(c.current), c.expected) << c.current;
}

}  // namespace
