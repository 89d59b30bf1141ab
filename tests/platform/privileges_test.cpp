// Whose home the process works in: a home that belongs to someone else is
// replaced by the user's own before anything writes there.
#include "platform/privileges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 5> kVariables = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                   "XDG_CACHE_HOME", "XDG_STATE_HOME"};

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

class KeepHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < kVariables.size(); ++i)
      saved_[i] = Variable(kVariables[i]);
    std::string name = (fs::temp_directory_path() / "veltr-home-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    fs::create_directories(folder_ / "theirs/.config");
    fs::create_directories(folder_ / "own");
  }
  void TearDown() override {
    for (size_t i = 0; i < kVariables.size(); ++i) {
      if (saved_[i].has_value()) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
    fs::remove_all(folder_);
  }

  // The folders belong to this process's user; |stranger| is anyone else.
  const uid_t owner_ = geteuid();
  const uid_t stranger_ = geteuid() + 1;
  fs::path folder_;
  std::array<std::optional<std::string>, kVariables.size()> saved_;
};

TEST_F(KeepHomeTest, SomeoneElsesHomeAndFoldersGiveWayToTheUsersOwn) {
  const std::string theirs = (folder_ / "theirs").string();
  const std::string own = (folder_ / "own").string();
  setenv("HOME", theirs.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (theirs + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (theirs + "/.local/share").c_str(),
         1);  // not made yet: its parent counts
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  unsetenv("XDG_STATE_HOME");

  // For a user to whom none of these folders belongs.
  platform::KeepHomeToUser(stranger_, own);

  EXPECT_EQ(Variable("HOME"), own);
  EXPECT_EQ(Variable("XDG_CONFIG_HOME"), std::nullopt);
  EXPECT_EQ(Variable("XDG_DATA_HOME"), std::nullopt);
  EXPECT_EQ(Variable("XDG_CACHE_HOME"), std::nullopt);
  EXPECT_EQ(Variable("XDG_STATE_HOME"), std::nullopt);
}

TEST_F(KeepHomeTest, TheUsersOwnHomeAndFoldersStay) {
  const std::string theirs = (folder_ / "theirs").string();
  setenv("HOME", theirs.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (theirs + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (theirs + "/.local/share").c_str(), 1);

  platform::KeepHomeToUser(owner_, (folder_ / "own").string());

  EXPECT_EQ(Variable("HOME"), theirs);
  EXPECT_EQ(Variable("XDG_CONFIG_HOME"), theirs + "/.config");
  EXPECT_EQ(Variable("XDG_DATA_HOME"), theirs + "/.local/share");
}

TEST_F(KeepHomeTest, WithoutAHomeInThePasswordDatabaseHomeStays) {
  const std::string theirs = (folder_ / "theirs").string();
  setenv("HOME", theirs.c_str(), 1);
  platform::KeepHomeToUser(stranger_, "");
  EXPECT_EQ(Variable("HOME"), theirs);
}

TEST(BorrowedPrivileges, TheTestsRunWithoutThem) {
  // The test programs are started plainly; the programs' refusal is proven
  // against real file capabilities in tests/privileges.
  EXPECT_FALSE(platform::HoldsBorrowedPrivileges());
}

TEST(BorrowedPrivileges, TheRefusalSaysWhatToDoInOneSentence) {
  const std::string text = platform::BorrowedPrivilegesRefusal("veltr", "/usr/lib/veltr/veltr");
  EXPECT_TRUE(text.starts_with("veltr: "));
  EXPECT_NE(text.find("sudo setcap -r /usr/lib/veltr/veltr"), std::string::npos);
  EXPECT_TRUE(text.ends_with("pkexec veltr, or sudo veltr"));
  EXPECT_EQ(text.find('.'), std::string::npos);  // one sentence, no full stop inside
}

}  // namespace
