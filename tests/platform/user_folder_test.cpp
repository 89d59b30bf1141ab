// The user's own folder for files that processes side by side meet in, and
// the locked files in it: who may write the folder, a lock refused to a
// second holder and let go by a holder that ends, however it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/user_folder.h"

namespace {

namespace fs = std::filesystem;

// XDG_RUNTIME_DIR set to a fresh folder for the test, and put back after.
class UserFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
    std::string name = (fs::temp_directory_path() / "veltr-folder-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    runtime_ = name;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    fs::remove_all(runtime_);
  }

  fs::path runtime_;
  std::string saved_;
};

TEST_F(UserFolderTest, TheFolderIsMadeInTheRuntimeFolderForTheUserAlone) {
  const std::string folder = platform::UserRuntimeFolder("qorscsi");
  EXPECT_EQ(folder, (runtime_ / "qorscsi").string());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(platform::UserRuntimeFolder("qorscsi"), folder) << "found again as it is";
}

TEST_F(UserFolderTest, AFolderOthersMayWriteOrALinkIsNeverUsed) {
  fs::create_directory(runtime_ / "open");
  fs::permissions(runtime_ / "open", fs::perms::all);
  fs::create_directory_symlink("/tmp", runtime_ / "link");
  for (const char* name : {"open", "link"}) {
    SCOPED_TRACE(name);
    std::string why;
    EXPECT_EQ(platform::UserRuntimeFolder(name, &why), "");
    EXPECT_NE(why.find((runtime_ / name).string()), std::string::npos) << why;
  }
  // A runtime folder others may write is passed over for the user's cache.
  fs::permissions(runtime_, fs::perms::all);
  const std::string name = "veltr-test-" + std::to_string(getpid());
  const std::string folder = platform::UserRuntimeFolder(name);
  EXPECT_FALSE(folder.starts_with(runtime_.string())) << folder;
  EXPECT_TRUE(folder.ends_with("/.cache/" + name)) << folder;
  if (!folder.empty()) fs::remove(folder);
}

TEST_F(UserFolderTest, ALockIsHeldAloneAndLetGoWithItsFile) {
  const std::string path = (runtime_ / "hold").string();
  platform::LockedFile first;
  platform::LockedFile second;
  EXPECT_FALSE(platform::LockedFile::HeldAlone(path));
  ASSERT_EQ(first.TakeAlone(path), 0);
  EXPECT_EQ(first.Write("process 1 (first)\n"), 0);
  EXPECT_EQ(second.TakeAlone(path), EWOULDBLOCK);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(platform::LockedFile::HeldAlone(path));
  EXPECT_EQ(platform::ReadSmallFile(path), "process 1 (first)\n");
  first.Release();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(platform::LockedFile::HeldAlone(path));
  EXPECT_EQ(second.TakeAlone(path), 0);
}

TEST_F(UserFolderTest, AHolderThatIsKilledLetsGo) {
  const std::string path = (runtime_ / "hold").string();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::LockedFile held;
    const char taken = held.TakeAlone(path) == 0 ? 'y' : 'n';
    (void)write(ready[1], &taken, 1);
    for (;;)
      pause();
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  EXPECT_TRUE(platform::LockedFile::HeldAlone(path));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(platform::LockedFile::HeldAlone(path));
  platform::LockedFile next;
  EXPECT_EQ(next.TakeAlone(path), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(UserFolderTest, ALinkIsNeverFollowed) {
  const fs::path target = runtime_ / "target";
  fs::create_symlink(target, runtime_ / "link");
  platform::LockedFile file;
  EXPECT_EQ(file.TakeAlone((runtime_ / "link").string()), ELOOP);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(platform::ReadSmallFile((runtime_ / "link").string()), "");
}

}  // namespace
