/*
 * Exercises the file operations on the real file system and on a pipe, comparing exact error texts
 * as well as contents, permission bits and leftover files. Failures are provoked by the layout on
 * disk: a folder in the way, a missing parent, a file used as a folder. Where an Err is tested as
 * a boolean, false means success and true means that an error came back.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/testing/test_env.h"

namespace vantrel {
namespace {

using testing::Mode;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

TEST(AtomicWriteTest, CreatesAnOwnerOnlyFile) {
  TempDir dir;
  const std::string path = dir / "config.yml";
  ASSERT_FALSE(AtomicWrite(path, "a: 1\n"));
  EXPECT_EQ(ReadText(path), "a: 1\n");
  EXPECT_EQ(Mode(path), 0600);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(AtomicWriteTest, ReplacesTheFileAndALeftoverTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "matched_repos.yml";
  WriteText(path, "old\n");
  ::chmod(path.c_str(), 0644);
  // Were the leftover not truncated on opening, its tail would show up after the shorter new
  // content.
  WriteText(path + ".tmp", "half-written leftover that is longer than the new content\n");
  ::chmod((path + ".tmp").c_str(), 0666);
  ASSERT_FALSE(AtomicWrite(path, "new\n"));
  EXPECT_EQ(ReadText(path), "new\n");
  // Neither the old file's 0644 nor the leftover's 0666 survives. The mode given to open applies
  // only to a file it creates, so with a leftover in place the result rests on the fchmod.
  EXPECT_EQ(Mode(path), 0600);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(AtomicWriteTest, FailureToWriteTheTemporaryFileKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir / "config.yml";
  WriteText(path, "old\n");
  // A folder in the way of the temporary file stops even root.
  ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
  const Err err = AtomicWrite(path, "new\n");
  ASSERT_TRUE(err);
  // The open of the temporary file already fails, so the target has not been touched.
  EXPECT_EQ(err->message(), "open " + path + ".tmp: is a directory");
  EXPECT_EQ(ReadText(path), "old\n");
}

TEST(AtomicWriteTest, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "config.yml";
  // A non-empty folder under the file's name cannot be replaced by a file.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  WriteText(path + "/keep", "x");
  const Err err = AtomicWrite(path, "new\n");
  ASSERT_TRUE(err);
  // A rename error names both paths, the temporary file first.
  EXPECT_EQ(err->message(), "rename " + path + ".tmp " + path + ": is a directory");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(ReadText(path + "/keep"), "x");
}

TEST(AtomicWriteTest, MissingFolderIsAnError) {
  TempDir dir;
  const std::string path = dir / "absent/config.yml";
  // AtomicWrite does not create folders, so opening the temporary file fails with ENOENT.
  const Err err = AtomicWrite(path, "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "open " + path + ".tmp: no such file or directory");
  EXPECT_TRUE(IsNotExist(*err));
}

TEST(ReadFileTest, ReadsAndRefusesFilesOverTheLimit) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteText(path, "12345");
  // Five bytes meet a limit of 5 exactly, which is still allowed.
  EXPECT_EQ(*ReadFile(path, 5), "12345");
  auto too_large = ReadFile(path, 4);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message(), "文件超过 4 字节: " + path);
  EXPECT_NE(too_large.error().As<TooLargeDetail>(), nullptr);

  auto missing = ReadFile(dir / "absent", 10);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(), "open " + (dir / "absent") + ": no such file or directory");

  // A folder can be opened for reading and has no regular size, so the failure comes from the
  // first read, and the message names that operation.
  auto folder = ReadFile(dir.path(), 10);
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(IsNotExist(folder.error()));
  EXPECT_EQ(folder.error().message(), "read " + dir.path() + ": is a directory");
}

TEST(FileReaderTest, ReadsInPiecesAndStartsOver) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteText(path, "abcdefg");
  // The limit equals the size. With the 4-byte buffer the pieces are 4 and 3 bytes, then 0 at the
  // end.
  auto reader = FileReader::Open(path, 7);
  ASSERT_TRUE(reader.ok()) << reader.error().message();
  EXPECT_EQ(reader->regular_size(), 7u);
  char buffer[4];
  std::string seen;
  for (;;) {
    auto n = reader->Read(buffer, sizeof buffer);
    ASSERT_TRUE(n.ok()) << n.error().message();
    if (*n == 0) break;
    seen.append(buffer, *n);
  }
  EXPECT_EQ(seen, "abcdefg");
  // Rewind also resets the count: without that, the 7 bytes already read plus the next 3 would
  // break the limit of 7.
  ASSERT_FALSE(reader->Rewind());
  auto again = reader->Read(buffer, 3);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(std::string(buffer, *again), "abc");
  EXPECT_FALSE(reader->Finish());  // the rest is within the limit
}

TEST(FileReaderTest, RefusesARegularFileOverTheLimitAtOnce) {
  TempDir dir;
  const std::string path = dir / "f";
  WriteText(path, "12345");
  auto reader = FileReader::Open(path, 4);
  // No Read is needed: the size of 5 found at Open already exceeds the limit of 4.
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.error().message(), "文件超过 4 字节: " + path);
  EXPECT_NE(reader.error().As<TooLargeDetail>(), nullptr);

  auto missing = FileReader::Open(dir / "absent", 4);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// A pipe has no size to check beforehand: the limit holds for the bytes read, also when the
// reader only drains the rest. A pipe cannot start over.
TEST(FileReaderTest, CountsThePipesBytesAgainstTheLimit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Small enough for the pipe's buffer, so the write returns although nobody is reading yet.
  ASSERT_EQ(::write(fds[1], "123456", 6), 6);
  ::close(fds[1]);
  // Opening this name gives a new descriptor for the same pipe, which lets a pipe go through Open
  // as a path.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  auto reader = FileReader::Open(path, 4);
  ::close(fds[0]);  // the reader holds a descriptor of its own
  ASSERT_TRUE(reader.ok()) << reader.error().message();
  EXPECT_EQ(reader->regular_size(), std::nullopt);
  // A failed seek is not remembered as the reader's failure, so the reads below still work.
  Err rewind = reader->Rewind();
  ASSERT_TRUE(rewind);
  EXPECT_EQ(rewind->message(), "seek " + path + ": illegal seek");
  char buffer[2];
  auto first = reader->Read(buffer, sizeof buffer);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 2u);
  // Two bytes are already counted; draining the other four makes 6, over the limit of 4.
  Err rest = reader->Finish();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->message(), "文件超过 4 字节: " + path);
  EXPECT_NE(rest->As<TooLargeDetail>(), nullptr);
  auto after = reader->Read(buffer, sizeof buffer);  // the failure stays
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message(), "文件超过 4 字节: " + path);
}

TEST(MakeDirsTest, CreatesParentsOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "a/b/c";
  ASSERT_FALSE(MakeDirs(path, 0700));
  // Parents created on the way get the given mode too, not just the last folder.
  EXPECT_EQ(Mode(dir / "a"), 0700);
  EXPECT_EQ(Mode(path), 0700);
  EXPECT_FALSE(MakeDirs(path, 0700));  // existing is fine
  // The trailing slash needs no trimming here, as stat finds the existing folder at once.
  EXPECT_FALSE(MakeDirs(path + "/", 0700));

  WriteText(dir / "file", "x");
  // The stat of "file/sub" fails, so MakeDirs turns to its parent, finds a file there and names
  // that path in the error instead of the one asked for.
  const Err under_file = MakeDirs(dir / "file/sub", 0700);
  ASSERT_TRUE(under_file);
  EXPECT_EQ(under_file->message(), "mkdir " + (dir / "file") + ": not a directory");
}

TEST(ParentDirTest, SplitsAtTheLastSlash) {
  EXPECT_EQ(ParentDir("/a/b/c.yml"), "/a/b");
  // The root keeps its slash, while a bare name yields the current folder.
  EXPECT_EQ(ParentDir("/c.yml"), "/");
  EXPECT_EQ(ParentDir("c.yml"), ".");
  EXPECT_EQ(ParentDir("rel/c.yml"), "rel");
}

// A stamp changes with every replacement of the file, also by one of the same content and size
// written at once, and is empty for a missing file; reading the file leaves it as it was.
TEST(FileStampTest, ChangesWithEveryReplacementOnly) {
  TempDir dir;
  const std::string path = dir / "matched_repos.yml";
  const Result<std::string> missing = FileStamp(path);
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_EQ(*missing, "");

  ASSERT_FALSE(AtomicWrite(path, "a: 1\n"));
  const Result<std::string> first = FileStamp(path);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_NE(*first, "");
  EXPECT_EQ(ReadText(path), "a: 1\n");
  // Reading can change the access time at most, and the stamp leaves that out.
  EXPECT_EQ(FileStamp(path).value(), *first);

  ASSERT_FALSE(AtomicWrite(path, "a: 1\n"));
  // The old file still exists while the temporary one is written, so the two cannot share an
  // inode, and the stamps differ even with equal size and time.
  EXPECT_NE(FileStamp(path).value(), *first);

  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(FileStamp(path).value(), "");
}

TEST(FileStampTest, AFileThatCannotBeReachedIsAnError) {
  TempDir dir;
  WriteText(dir / "file", "x");
  // stat reports ENOTDIR here rather than ENOENT, so the answer is an error and not the empty
  // stamp of a missing file.
  const Result<std::string> stamp = FileStamp(dir / "file/sub");
  ASSERT_FALSE(stamp.ok());
  EXPECT_EQ(stamp.error().message(), "stat " + (dir / "file/sub") + ": not a directory");
}

}  // namespace
}  // namespace vantrel
