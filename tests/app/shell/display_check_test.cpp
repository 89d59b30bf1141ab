// The window program where no display can be opened: the decision before Qt
// starts, and the program itself ending with one sentence and a non-zero
// exit instead of Qt's abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/shell/display_check.h"

extern char** environ;

namespace veltr_test {
namespace {

TEST(DisplayCheckTest, DecidesFromPlatformAndEnvironment) {
  struct Case {
    const char* platform;  // the -platform argument; null: none
    std::map<std::string, std::string> environment;
    bool available;
  };
  const Case cases[] = {
      {nullptr, {}, false},
      {nullptr, {{"DISPLAY", ""}}, false},
      {nullptr, {{"DISPLAY", ":0"}}, true},
      {nullptr, {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {nullptr, {{"QT_QPA_PLATFORM", "xcb"}}, false},
      {nullptr, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
      {nullptr, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {nullptr, {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
      {nullptr, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true},
      {nullptr, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, false},
      {"offscreen", {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"xcb", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment) + " -platform " +
                 (c.platform != nullptr ? c.platform : "(none)"));
    const auto lookup = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(veltr::DisplayAvailable(c.platform, lookup), c.available);
  }
}

// Runs |arguments| (the program first) in an environment without a display,
// plus |extra| ("NAME=VALUE"), and returns its wait status; its error stream
// goes to |err|.
int RunWithoutDisplay(const std::vector<std::string>& arguments, const std::string& extra,
                      std::string& err) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=") &&
        !variable.starts_with("QT_QPA_PLATFORM=")) {
      environment.push_back(variable);
    }
  }
  if (!extra.empty()) environment.push_back(extra);
  std::vector<char*> envp;
  for (std::string& variable : environment)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  std::FILE* errFile = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(errFile), STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (spawned == 0) waitpid(child, &status, 0);
  std::rewind(errFile);
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), errFile)) > 0;)
    err.append(chunk, got);
  std::fclose(errFile);
  return status;
}

TEST(DisplayCheckTest, WindowProgramWithoutDisplayEndsWithTheSentence) {
  struct Case {
    std::vector<std::string> arguments;
    std::string extra;
  };
  const Case cases[] = {
      {{VELTR_PROGRAM}, ""},
      {{VELTR_PROGRAM, "--simulate", "-platform", "xcb"}, ""},
      // A display that is named but does not answer: Qt's own refusal.
      {{VELTR_PROGRAM, "--simulate"}, "DISPLAY=:97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " " + c.extra);
    std::string err;
    const int status = RunWithoutDisplay(c.arguments, c.extra, err);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(WEXITSTATUS(status), veltr::kNoDisplayExitCode);
    EXPECT_THAT(err, ::testing::HasSubstr(veltr::kNoDisplayMessage));
    EXPECT_THAT(err, ::testing::HasSubstr("ssh -X"));
  }
}

}  // namespace
}  // namespace veltr_test
