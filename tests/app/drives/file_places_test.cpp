// Where the program finds its profile table and writes its own files: the
// table in the current directory first, then beside the program; templog.txt
// and config.bin in the current directory unless it is the home folder, a
// folder others can write, or cannot be written, then in the user's data
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/drives/drive_profiles.h"
#include "app/drives/output_folder.h"
#include "tests/app/drives/discovery_rig.h"

namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

TEST(FindProfileFile, TheCurrentDirectoryFirstThenBesideTheProgram) {
  veltr_test::InTemporaryFolder folder;
  const fs::path here = fs::current_path();
  const fs::path program = here / "program";
  const fs::path current = here / "current";
  struct Case {
    const char* name;
    bool inCurrent, currentIsFolder, besideProgram, knowProgramFolder;
    bool expectCurrent;
  };
  const Case cases[] = {
      {"in both", true, false, true, true, true},
      {"beside the program only", false, false, true, true, false},
      {"in neither", false, false, false, true, true},
      {"a folder of that name here", false, true, true, true, false},
      {"program folder unknown", false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(program);
    fs::remove_all(current);
    fs::create_directories(program);
    fs::create_directories(current);
    if (c.inCurrent) Touch(current / "veltr.dat");
    if (c.currentIsFolder) fs::create_directory(current / "veltr.dat");
    if (c.besideProgram) Touch(program / "veltr.dat");
    const std::string programDirectory = c.knowProgramFolder ? program.string() + "/" : "";
    const std::string found = veltr::FindProfileFile(programDirectory, current.string());
    EXPECT_EQ(found,
              c.expectCurrent ? current.string() + "/veltr.dat" : program.string() + "/veltr.dat");
  }
  // The program's own lookup names the current directory as "./".
  Touch("veltr.dat");
  EXPECT_EQ(veltr::FindProfileFile(program.string() + "/"), "./veltr.dat");
}

// A table in the current directory decides verdicts: one others may write,
// or another user's, gives way to the program's own, and says why.
TEST(ChooseProfileFile, ATableOthersCouldHaveWrittenGivesWayToTheProgramsOwn) {
  veltr_test::InTemporaryFolder folder;
  const fs::path here = fs::current_path();
  const fs::path program = here / "program";
  fs::create_directories(program);
  Touch(program / "veltr.dat");
  Touch("veltr.dat");
  const std::string beside = program.string() + "/veltr.dat";
  EXPECT_EQ(veltr::ChooseProfileFile(program.string() + "/").Path, "./veltr.dat");

  fs::permissions("veltr.dat", fs::perms::all);
  veltr::ProfileFileChoice choice = veltr::ChooseProfileFile(program.string() + "/");
  EXPECT_EQ(choice.Path, beside);
  EXPECT_EQ(choice.PassedOver, "./veltr.dat");
  EXPECT_EQ(choice.Reason, "other users can write it");
  // Chosen before, and changed since: the load checks the file again.
  veltr::DriveProfiles profiles(std::string("./veltr.dat"));
  const veltr::ProfileLoadResult loaded = profiles.LoadProfiles();
  EXPECT_FALSE(loaded.Opened);
  EXPECT_EQ(loaded.Refusal, "other users can write it");
  // Without a table beside the program, the one passed over is still not read.
  fs::remove(program / "veltr.dat");
  EXPECT_EQ(veltr::ChooseProfileFile(program.string() + "/").Path, beside);

  if (geteuid() == 0) {
    fs::permissions("veltr.dat", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(chown("veltr.dat", 65534, 65534), 0);
    choice = veltr::ChooseProfileFile(program.string() + "/");
    EXPECT_EQ(choice.Reason, "it belongs to another user");
  }
}

TEST(ChooseOutputFolder, TheCurrentDirectoryUnlessItIsHomeSharedOrCannotBeWritten) {
  veltr_test::InTemporaryFolder folder;
  const fs::path here = fs::current_path();
  const fs::path home = here / "home";
  const fs::path work = here / "work";
  const fs::path shared = here / "shared";
  const fs::path data = here / "data" / "veltr";
  fs::create_directories(home);
  fs::create_directories(work);
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);  // as /tmp
  fs::create_directory_symlink(home, here / "home-link");
  struct Case {
    const char* name;
    fs::path current, homeDirectory, userData;
    std::string expected;
    std::string passedOver;  // the folder the user is told was passed over
  };
  const Case cases[] = {
      {"a work folder", work, home, data, work.string() + "/", ""},
      {"the home folder", home, home, data, data.string() + "/", ""},
      {"the home folder by another name", here / "home-link", home, data, data.string() + "/", ""},
      {"a folder that is gone", here / "gone", home, data, data.string() + "/", ""},
      {"a folder other users can write", shared, home, data, data.string() + "/", shared.string()},
      {"home unknown", home, "", data, home.string() + "/", ""},
      {"no data folder", home, home, "", home.string() + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const veltr::OutputFolderChoice choice = veltr::ChooseOutputFolder(
        {c.current.string(), c.homeDirectory.string(), c.userData.string()});
    EXPECT_EQ(choice.Folder, c.expected);
    EXPECT_EQ(choice.PassedOver, c.passedOver);
    // Choosing writes nothing: the data folder is made with the first file.
    EXPECT_FALSE(fs::exists(here / "data"));
  }
  // A data folder given with its trailing '/' keeps one.
  EXPECT_EQ(veltr::ChooseOutputFolder({home.string(), home.string(), data.string() + "/"}).Folder,
            data.string() + "/");
}

TEST(ChooseFilePlace, ANamedFileInASharedFolderGoesToTheUsersDataFolder) {
  veltr_test::InTemporaryFolder folder;
  const fs::path here = fs::current_path();
  const fs::path shared = here / "shared";
  const fs::path data = here / "data" / "veltr";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const veltr::FileChoice own = veltr::ChooseFilePlace("tapelog.bin", data.string());
  EXPECT_EQ(own.Path, "tapelog.bin");
  EXPECT_EQ(own.PassedOver, "");
  const veltr::FileChoice moved =
      veltr::ChooseFilePlace((shared / "tapelog.bin").string(), data.string());
  EXPECT_EQ(moved.Path, (data / "tapelog.bin").string());
  EXPECT_EQ(moved.PassedOver, shared.string());
  // The data folder is made for it, as the user's own.
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  // A folder that does not exist is no place to move from: the save says so.
  EXPECT_EQ(veltr::ChooseFilePlace("no/such/tapelog.bin", data.string()).Path,
            "no/such/tapelog.bin");
}

}  // namespace
