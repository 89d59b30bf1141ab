// Opening the user's own files for writing and the files the program trusts:
// what is refused, and that a refused file is left as it was.
#include "platform/own_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::FileRefusal;

constexpr uid_t kNobody = 65534;
constexpr char kKept[] = "kept\n";

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class OwnFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "veltr-own-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    fs::create_directories(folder_ / "shared");
    fs::permissions(folder_ / "shared", fs::perms::all | fs::perms::sticky_bit);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path File(const std::string& name, const char* text = kKept) const {
    const fs::path path = folder_ / name;
    std::ofstream(path) << text;
    return path;
  }

  fs::path folder_;
};

TEST_F(OwnFileTest, WhatIsRefusedForWritingIsLeftAsItWas) {
  const fs::path target = File("target");
  fs::create_symlink(target, folder_ / "link");
  fs::create_hard_link(File("named-twice"), folder_ / "second-name");
  fs::create_symlink(target, folder_ / "shared" / "planted");
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  const std::string inUse = File("in-use").string();
  struct Case {
    const char* name;
    fs::path path;
    FileRefusal refusal;
  };
  const Case cases[] = {
      {"a symbolic link", folder_ / "link", FileRefusal::kLink},
      {"a file with a second name", folder_ / "second-name", FileRefusal::kOtherNames},
      {"a link planted in a shared folder", folder_ / "shared" / "planted",
       FileRefusal::kSharedFolder},
      {"a new file in a shared folder", folder_ / "shared" / "new", FileRefusal::kSharedFolder},
      {"a pipe nobody reads", folder_ / "pipe", FileRefusal::kNotRegular},
      {"a file the caller reads", folder_ / "in-use", FileRefusal::kInUse},
      {"a folder that does not exist", folder_ / "gone" / "file", FileRefusal::kSystem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (platform::OpenMode mode : {platform::OpenMode::kReplace, platform::OpenMode::kAppend}) {
      const platform::FileCheck check = platform::OpenOwnFile(c.path.string(), mode, {&inUse, 1});
      EXPECT_EQ(check.Refusal, c.refusal) << check.Reason();
      EXPECT_EQ(check.Fd, -1);
      EXPECT_FALSE(check.Reason().empty());
    }
  }
  EXPECT_EQ(Contents(target), kKept);
  EXPECT_EQ(Contents(folder_ / "named-twice"), kKept);
  EXPECT_EQ(Contents(inUse), kKept);
  EXPECT_FALSE(fs::exists(folder_ / "shared" / "new"));
}

TEST_F(OwnFileTest, TheUsersOwnFileIsReplacedOrAppendedTo) {
  const fs::path path = File("own", "old text\n");
  platform::FileCheck check = platform::OpenOwnFile(path.string(), platform::OpenMode::kAppend);
  ASSERT_TRUE(check.Ok()) << check.Reason();
  EXPECT_EQ(platform::WriteWhole(check.Fd, std::string_view("more\n")), 0);
  EXPECT_EQ(platform::CloseFile(check.Fd), 0);
  EXPECT_EQ(Contents(path), "old text\nmore\n");
  check = platform::OpenOwnFile(path.string(), platform::OpenMode::kReplace);
  ASSERT_TRUE(check.Ok()) << check.Reason();
  EXPECT_EQ(platform::WriteWhole(check.Fd, std::string_view("new\n")), 0);
  EXPECT_EQ(platform::CloseFile(check.Fd), 0);
  EXPECT_EQ(Contents(path), "new\n");
  // A file name without a folder is in the current directory.
  EXPECT_EQ(platform::OwnFolder("").Refusal, platform::OwnFolder(".").Refusal);
}

// Another user's file, and a folder of another user's: both need a file of
// another owner, which only root can make.
TEST_F(OwnFileTest, AnotherUsersFileOrFolderIsRefused) {
  if (geteuid() != 0) GTEST_FAIL() << "needs root, to give a file to another user";
  const fs::path theirs = File("theirs");
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::create_directories(folder_ / "their-folder");
  ASSERT_EQ(chown((folder_ / "their-folder").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(platform::OpenOwnFile(theirs.string(), platform::OpenMode::kReplace).Refusal,
            FileRefusal::kForeign);
  EXPECT_EQ(Contents(theirs), kKept);
  EXPECT_EQ(platform::OwnFolder((folder_ / "their-folder").string()).Refusal,
            FileRefusal::kSharedFolder);
  // A file that belongs to another user is not trusted either; root's is.
  EXPECT_EQ(platform::OpenTrustedFile(theirs.string()).Refusal, FileRefusal::kForeign);
}

TEST_F(OwnFileTest, ATrustedFileIsOneNoOneElseCanWrite) {
  const fs::path trusted = File("table");
  fs::permissions(trusted, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  const fs::path writable = File("writable");
  fs::permissions(writable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write);
  fs::create_symlink(trusted, folder_ / "link-to-table");
  platform::FileCheck check = platform::OpenTrustedFile(trusted.string());
  EXPECT_TRUE(check.Ok()) << check.Reason();
  EXPECT_EQ(platform::CloseFile(check.Fd), 0);
  // A link to a trusted file is as good as the file.
  check = platform::OpenTrustedFile((folder_ / "link-to-table").string());
  EXPECT_TRUE(check.Ok()) << check.Reason();
  EXPECT_EQ(platform::CloseFile(check.Fd), 0);
  EXPECT_EQ(platform::OpenTrustedFile(writable.string()).Refusal, FileRefusal::kOthersWrite);
  EXPECT_EQ(platform::OpenTrustedFile(folder_.string()).Refusal, FileRefusal::kNotRegular);
  EXPECT_EQ(platform::OpenTrustedFile((folder_ / "none").string()).Refusal, FileRefusal::kSystem);
}

TEST_F(OwnFileTest, OwnFoldersAreMadeForTheUserAlone) {
  const fs::path data = folder_ / "home" / ".local" / "share" / "veltr";
  ASSERT_TRUE(platform::MakeOwnFolder(data.string()));
  for (fs::path part = data; part != folder_; part = part.parent_path())
    EXPECT_EQ(fs::status(part).permissions(), fs::perms::owner_all) << part;
  EXPECT_TRUE(platform::OwnFolder(data.string()).Ok());
  EXPECT_TRUE(platform::MakeOwnFolder(data.string()));  // there already
  EXPECT_FALSE(platform::MakeOwnFolder(File("a-file").string() + "/below"));
}

}  // namespace
