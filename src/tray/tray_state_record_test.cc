#include "tray/tray_state_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/files.h"
#include "config/seal.h"
#include "config/testing/test_env.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::WriteText;

// A configuration folder with settings and a matched cache, and the state a tray showed.
class TrayStateRecordTest : public ::testing::Test {
 protected:
  TrayStateRecordTest()
      : store_(std::make_shared<const config::Store>(dir_.path(), config::DefaultTokenSealer())) {
    config::Config cfg = config::DefaultConfig();
    cfg.repos = {{"acme", "shop", ""}};
    EXPECT_FALSE(store_->Save(cfg));
    config::MatchedRepos cache;
    cache.discoveries = {{"acme", "shop", {{"ci.yml", {"master"}}}}};
    EXPECT_FALSE(store_->SaveMatched(&cache));
  }

  // The record's file as it is now ("" when missing).
  std::string RecordStamp() const { return FileStamp(store_->TrayStatePath()).value(); }

  TempDir dir_;
  const std::shared_ptr<const config::Store> store_;
  // Texts YAML must quote: ": " in the account, a line that starts like a list entry.
  const config::TrayState shown_{"failed",
                                 "Vantrel · a: b | 成功 1 · 失败 1 · 运行中 0",
                                 {"账号：a: b", "- Vantrel · a: b | 成功 1 · 失败 1 · 运行中 0"},
                                 ""};
};

TEST_F(TrayStateRecordTest, ARecordIsTakenOnlyWhileItsFilesAreTheSame) {
  const struct {
    const char* name;
    std::function<void(const config::Store&)> after_record;
    bool taken;
  } cases[] = {
      {"as it was written", [](const config::Store&) {}, true},
      {"no record",
       [](const config::Store& store) { ASSERT_EQ(::unlink(store.TrayStatePath().c_str()), 0); },
       false},
      {"not YAML", [](const config::Store& store) { WriteText(store.TrayStatePath(), "[\n"); },
       false},
      {"an icon state the tray does not know",
       [](const config::Store& store) {
         config::TrayState state = *store.LoadTrayState().value();
         state.icon_state = "purple";
         ASSERT_FALSE(store.SaveTrayState(state));
       },
       false},
      {"the cache written again, the same record",
       [](const config::Store& store) {
         config::MatchedRepos cache = store.LoadMatched().value();
         ASSERT_FALSE(store.SaveMatched(&cache));
       },
       false},
      {"the cache removed",
       [](const config::Store& store) { ASSERT_EQ(::unlink(store.MatchedPath().c_str()), 0); },
       false},
      {"the settings saved again",
       [](const config::Store& store) {
         config::Config cfg = store.Load().value();
         ASSERT_FALSE(store.Save(cfg));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrayStateRecorder recorder(store_, std::nullopt);
    recorder.Record(shown_.icon_state, shown_.tooltip, shown_.menu_lines);
    c.after_record(*store_);
    const std::optional<config::TrayState> read = ReadLastTrayState(*store_);
    ASSERT_EQ(read.has_value(), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(read->icon_state, shown_.icon_state);
    EXPECT_EQ(read->tooltip, shown_.tooltip);
    EXPECT_EQ(read->menu_lines, shown_.menu_lines);
  }
}

// The record is written when the state shown or the files it follows from changed, not for a
// push that changed neither; a failed write is tried again at the next push.
TEST_F(TrayStateRecordTest, WrittenWhenTheStateOrItsFilesChangedOnly) {
  TrayStateRecorder recorder(store_, std::nullopt);
  recorder.Record(shown_.icon_state, shown_.tooltip, shown_.menu_lines);
  const std::string first = RecordStamp();
  ASSERT_NE(first, "");

  recorder.Record(shown_.icon_state, shown_.tooltip, shown_.menu_lines);
  EXPECT_EQ(RecordStamp(), first);

  recorder.Record("success", shown_.tooltip, shown_.menu_lines);
  const std::string second = RecordStamp();
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadLastTrayState(*store_)->icon_state, "success");

  config::MatchedRepos cache = store_->LoadMatched().value();
  ASSERT_FALSE(store_->SaveMatched(&cache));
  EXPECT_FALSE(ReadLastTrayState(*store_).has_value());
  recorder.Record("success", shown_.tooltip, shown_.menu_lines);
  EXPECT_NE(RecordStamp(), second);
  EXPECT_EQ(ReadLastTrayState(*store_)->icon_state, "success");

  // The temporary file cannot be made (a folder is in its place): the write fails.
  const std::string third = RecordStamp();
  std::filesystem::create_directory(store_->TrayStatePath() + ".tmp");
  recorder.Record("running", shown_.tooltip, shown_.menu_lines);
  EXPECT_EQ(RecordStamp(), third);
  std::filesystem::remove(store_->TrayStatePath() + ".tmp");
  recorder.Record("running", shown_.tooltip, shown_.menu_lines);
  EXPECT_EQ(ReadLastTrayState(*store_)->icon_state, "running");
}

// A start that showed the record does not write it again for the same state.
TEST_F(TrayStateRecordTest, TheRecordAStartShowedIsNotWrittenAgain) {
  TrayStateRecorder(store_, std::nullopt)
      .Record(shown_.icon_state, shown_.tooltip, shown_.menu_lines);
  const std::string written = RecordStamp();
  TrayStateRecorder next_start(store_, ReadLastTrayState(*store_));
  next_start.Record(shown_.icon_state, shown_.tooltip, shown_.menu_lines);
  EXPECT_EQ(RecordStamp(), written);
}

}  // namespace
}  // namespace vantrel
