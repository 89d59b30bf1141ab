// Several drives side by side. veltr-cli runs once for each drive, in a
// process of its own: the program re-runs itself with the run's arguments,
// one --drive, a folder of the drive's own for its test log and config.bin
// (--log-folder) and a descriptor for its JSON report (--report-fd 3). So
// each drive's run keeps its own library, session, test log and procedure,
// which are single-threaded, and a run that fails or ends takes no other
// with it. The runs' output comes back line by line, each line behind its
// drive's address ("[0:1:0] "), so that the progress of every drive shows;
// their reports come back whole.
//
// The runs lead process groups of their own: a Ctrl-C, SIGTERM or SIGHUP
// reaches this process, which passes each on to every run as SIGTERM (the
// first stops each run as a confirmed Ctrl-C does; a second ends them at
// once).
#pragma once

#include <string>
#include <vector>

#include "app/cli/cli_report.h"
#include "app/cli/console.h"
#include "app/cli/stop_signal.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

struct DriveRunSetup {
  std::string Program;                 // veltr-cli's own path
  std::vector<std::string> Arguments;  // the run's arguments, without --drive
  // Where each drive's folder "drive-A-T-L" is made (ending in '/'); empty:
  // the runs keep their test logs in memory (commands that only read).
  std::string LogFolder;
  // The runs show their progress as plain lines (--progress-lines).
  bool ProgressLines = false;
};

// The arguments |arguments| without any --drive (its value with it).
[[nodiscard]] std::vector<std::string> WithoutDrives(const std::vector<std::string>& arguments);

// The folder of |address|'s run inside |logFolder|.
[[nodiscard]] std::string DriveLogFolder(const std::string& logFolder, const DriveAddress& address);

// Runs |setup| once for each of |drives|, side by side, passing their output
// on to |console| and |signal|'s requests on to them; returns when every run
// has ended. A run that cannot be started is said in |problems| and counts
// as failed.
[[nodiscard]] DrivesReport RunDrives(const DriveRunSetup& setup,
                                     const std::vector<DriveAddress>& drives, Console& console,
                                     StopSignal* signal, std::vector<std::string>* problems);

}  // namespace veltr
