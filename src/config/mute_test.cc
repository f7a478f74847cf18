#include "config/mute.h"

#include <gtest/gtest.h>

#include <ctime>

#include "config/testing/test_env.h"

namespace vantrel::config {
namespace {

Time At(const char* text) {
  auto t = Time::ParseRFC3339(text);
  EXPECT_TRUE(t.ok()) << text;
  return t.ok() ? *t : Time();
}

TEST(MuteTest, AnEntrySilencesUntilItsTimeOrForEver) {
  const Time now = At("2026-12-18T10:00:00+08:00");
  struct Case {
    Time until;
    bool want;
  } cases[] = {
      {Time(), true},                            // muted
      {At("2026-12-18T10:00:01+08:00"), true},   // snoozed a second more
      {At("2026-12-18T10:00:00+08:00"), false},  // ends now
      {At("2026-12-18T02:00:00Z"), false},       // the same instant elsewhere
      {At("2026-12-17T09:00:00+08:00"), false},  // ended yesterday
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MuteActive(Mute{"a/b|f.yml|main", c.until}, now), c.want) << c.until.RFC3339();
  }
}

TEST(MuteTest, ActiveMuteFindsOnlyTheKeysOwnLiveEntry) {
  const Time now = At("2026-12-18T10:00:00+08:00");
  const std::vector<Mute> muted = {
      {"a/b|f.yml|main", Time()},
      {"a/b|f.yml|dev", At("2026-12-18T09:00:00+08:00")},
      {"a/b|f.yml|rel", At("2026-12-18T11:00:00+08:00")},
  };
  EXPECT_EQ(ActiveMute(muted, "a/b|f.yml|main", now), &muted[0]);
  EXPECT_EQ(ActiveMute(muted, "a/b|f.yml|dev", now), nullptr);
  EXPECT_EQ(ActiveMute(muted, "a/b|f.yml|rel", now), &muted[2]);
  EXPECT_EQ(ActiveMute(muted, "a/b|f.yml|rel", At("2026-12-18T11:00:00+08:00")), nullptr);
  EXPECT_EQ(ActiveMute(muted, "a/b|f.yml", now), nullptr);
}

TEST(MuteTest, DroppingExpiredEntriesKeepsMutesAndLiveSnoozes) {
  const Time now = At("2026-12-18T10:00:00+08:00");
  const std::vector<Mute> muted = {
      {"gone|f.yml|main", Time()},  // a pipeline no longer watched stays too
      {"a/b|f.yml|dev", At("2026-12-18T10:00:00+08:00")},
      {"a/b|f.yml|rel", At("2026-12-18T11:00:00+08:00")},
  };
  EXPECT_EQ(DropExpiredMutes(muted, now), (std::vector<Mute>{muted[0], muted[2]}));
}

TEST(MuteTest, WithMuteReplacesInPlaceAppendsAndRemoves) {
  const Time later = At("2026-12-18T11:00:00+08:00");
  const std::vector<Mute> muted = {{"k1", Time()}, {"k2", later}};
  EXPECT_EQ(WithMute(muted, "k1", later, false), (std::vector<Mute>{{"k1", later}, {"k2", later}}));
  EXPECT_EQ(WithMute(muted, "k3", Time(), false),
            (std::vector<Mute>{{"k1", Time()}, {"k2", later}, {"k3", Time()}}));
  EXPECT_EQ(WithMute(muted, "k1", Time(), true), (std::vector<Mute>{{"k2", later}}));
  EXPECT_EQ(WithMute(muted, "k9", Time(), true), muted);
}

TEST(MuteTest, NormalizeDropsKeylessAndRepeatedEntries) {
  Config config;
  config.muted = {
      {"k1", Time()}, {"", Time()}, {"k1", At("2026-12-18T11:00:00+08:00")}, {"k2", Time()}};
  normalize(config);
  EXPECT_EQ(config.muted, (std::vector<Mute>{{"k1", Time()}, {"k2", Time()}}));
}

// "到明天" ends at 09:00 local time of the next calendar day, whenever today it was set.
TEST(MuteTest, NextMorningIsNineOClockOfTheNextDay) {
  struct Case {
    const char* now;
    const char* want;
  } cases[] = {
      {"2026-12-18T10:00:00+08:00", "2026-12-19T09:00:00+08:00"},
      {"2026-12-18T23:59:59+08:00", "2026-12-19T09:00:00+08:00"},
      {"2026-12-18T00:30:00+08:00", "2026-12-19T09:00:00+08:00"},
      {"2026-12-31T20:00:00+08:00", "2027-01-01T09:00:00+08:00"},
      {"2028-02-28T12:00:00+08:00", "2028-02-29T09:00:00+08:00"},
      {"2026-12-18T20:00:00Z", "2026-12-20T09:00:00+08:00"},  // already the 19th in Shanghai
  };
  for (const Case& c : cases) {
    auto until = NextMorning(At(c.now));
    ASSERT_TRUE(until.ok()) << c.now;
    EXPECT_EQ(until->RFC3339(), c.want) << c.now;
  }
}

// Across a change of the clocks the morning is still 09:00 on the wall.
TEST(MuteTest, NextMorningFollowsTheWallClockAcrossSummerTime) {
  {
    const testing::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    auto until = NextMorning(At("2026-03-28T22:00:00+01:00"));
    ASSERT_TRUE(until.ok());
    EXPECT_EQ(until->RFC3339(), "2026-03-29T09:00:00+02:00");
  }
  tzset();
}

}  // namespace
}  // namespace vantrel::config
