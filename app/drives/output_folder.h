// Where the program writes its own files: the test log templog.txt and the
// drive record config.bin.
//
// A program started from a folder of its own (its build folder, a
// technician's work folder) writes them there, as it always has. One started
// from a desktop menu, whose current directory is the home folder, or from a
// folder it may not write, writes them into the user's data folder for the
// program instead ($XDG_DATA_HOME/veltr, by default ~/.local/share/veltr), so
// that nothing lands loose in the home folder and nothing is lost. The
// support log goes to logfile/ beside the program when that folder can be
// written (the build folder), else to logfile/ in the folder chosen here
// (DefaultTapeLogPath).
#pragma once

#include <string>

namespace veltr {

// What the choice looks at.
struct OutputFolderFacts {
  std::string CurrentDirectory = ".";
  std::string HomeDirectory;      // empty when unknown
  std::string UserDataDirectory;  // the user's data folder for the program
};

// Returns the current directory with a trailing '/' ("./") when it can be
// written and is not the home folder (the same directory however named); otherwise the user's data
// folder with a trailing '/', which is created when it does not exist yet.
// Without a user data folder the current directory stays the choice.
[[nodiscard]] std::string ChooseOutputFolder(const OutputFolderFacts& facts);

}  // namespace veltr
