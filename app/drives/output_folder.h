// Where the program writes its own files: the test log templog.txt, the
// drive record config.bin and the support log.
//
// A program started from a folder of its own (its build folder, a
// technician's work folder) writes them there, as it always has. One started
// from a desktop menu, whose current directory is the home folder, or from a
// folder it may not write, writes them into the user's data folder for the
// program instead ($XDG_DATA_HOME/veltr, by default ~/.local/share/veltr), so
// that nothing lands loose in the home folder and nothing is lost. A folder
// that other users can write, or that belongs to another user (a sticky
// /tmp, a group's shared folder, a user's folder the program runs in as
// root), is passed over the same way, and the user is told: there anyone
// could plant a link in place of a file the program writes (see
// platform/own_file.h). The support log goes to logfile/ beside the program
// when that folder can be written (the build folder), else to logfile/ in the
// folder chosen here (DefaultTapeLogPath); a support log named in a shared
// folder goes to the user's data folder (ChooseFilePlace).
#pragma once

#include <string>

namespace veltr {

inline constexpr char kDataFolderName[] = "veltr";

// What the choice looks at.
struct OutputFolderFacts {
  std::string CurrentDirectory = ".";
  std::string HomeDirectory;      // empty when unknown
  std::string UserDataDirectory;  // the user's data folder for the program
};

// The facts of this process: the current directory, HOME, and
// $XDG_DATA_HOME/veltr (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/veltr.
[[nodiscard]] OutputFolderFacts ProcessOutputFolderFacts();

struct OutputFolderChoice {
  std::string Folder;  // ends with '/'; "./" is the current directory
  // The current directory as an absolute path when it was passed over
  // because it belongs to another user or other users can write it (the
  // user is told); else empty.
  std::string PassedOver;
};

// The current directory ("./") when it can be written, is the user's own
// and is not the home folder (the same directory however named); otherwise
// the user's data folder with a trailing '/', which is made (mode 0700)
// when the first file is written there. Without a user data folder the
// current directory stays the choice.
[[nodiscard]] OutputFolderChoice ChooseOutputFolder(const OutputFolderFacts& facts);

struct FileChoice {
  std::string Path;
  std::string PassedOver;  // as OutputFolderChoice's
};

// Where a file the user named (the support log) is written: |path| itself,
// unless its folder belongs to another user or other users can write it;
// then the same file name in |userDataFolder|, which is made.
[[nodiscard]] FileChoice ChooseFilePlace(const std::string& path,
                                         const std::string& userDataFolder);

}  // namespace veltr
