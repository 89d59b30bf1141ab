// Builds: the command set's library sees its own headers and those below it.
#include "app/common/drive_record.h"
#include "app/scsi/tape_commands.h"
#include "platform/clock.h"
