/*
 * Checks what loaders return when the cache file changes after the early read, is missing, or
 * cannot be parsed. The tests use the store of an EngineFixture.
 */
#include "monitor/cache_read_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "monitor/testing/engine_fixture.h"

namespace vantrel::monitor {
namespace {

using testing::EngineFixture;

config::MatchedRepos CacheOf(std::string branch) {
  config::MatchedRepos record;
  record.discoveries = {{"acme", "api", {{"ci.yml", {branch}}}}};
  // The branch is moved only here, after the discovery above has copied it.
  record.items = {{"acme", "api", "ci.yml", std::move(branch), "idle", std::nullopt}};
  return record;
}

// The branch of the one cached item of a record, "" for another record.
std::string BranchOf(const Result<config::MatchedRepos>& read) {
  if (!read.ok() || read->items.size() != 1) return "";
  return read->items[0].ref;
}

TEST(CacheReadAheadTest, TheFirstLoadTakesTheReadALaterOneReadsTheFileAnew) {
  EngineFixture engine;
  config::MatchedRepos first = CacheOf("master");
  ASSERT_FALSE(engine.store_->SaveMatched(&first));
  // Declared outside the block so that it outlives the object it comes from.
  MatchedLoader load;
  {
    // Leaving the block joins the reader, so the first record has been read before the second is
    // saved; without that order the test would be a race.
    const CacheReadAhead ahead(engine.store_);
    load = ahead.Loader();
  }  // the reader has ended; the loader still answers
  config::MatchedRepos second = CacheOf("dev");
  ASSERT_FALSE(engine.store_->SaveMatched(&second));
  EXPECT_EQ(BranchOf(load()), "master");  // read before the file changed
  EXPECT_EQ(BranchOf(load()), "dev");
}

TEST(CacheReadAheadTest, AMissingFileIsAnEmptyRecordAnUnparsableOneAnError) {
  EngineFixture engine;
  {
    const CacheReadAhead ahead(engine.store_);
    const Result<config::MatchedRepos> read = ahead.Loader()();
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_TRUE(read->items.empty() && read->discoveries.empty());
  }
  // Nothing has been saved in this test, so the directory may not exist yet, and the stream would
  // not create it.
  std::filesystem::create_directories(
      std::filesystem::path(engine.store_->MatchedPath()).parent_path());
  std::ofstream(engine.store_->MatchedPath()) << "items: [unclosed\n";
  const CacheReadAhead ahead(engine.store_);
  EXPECT_FALSE(ahead.Loader()().ok());
}

}  // namespace
}  // namespace vantrel::monitor
