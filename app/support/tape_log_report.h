// What a saved tape log file says, for the people who receive it: the test
// log, the drive record's fields by name, the controller data with its usage
// counters, and each log page decoded (the TapeAlert page as its active flags
// in words). One report, as a JSON document or as text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/common/drive_record.h"
#include "app/support/log_page_decoder.h"
#include "app/support/tape_log_reader.h"

namespace veltr {

// The report of |parse| as JSON, fields in a fixed order. A problem of the
// parse is reported under "problem" (message, offset, block), after what
// could be read before it.
[[nodiscard]] nlohmann::ordered_json TapeLogReport(const TapeLogParse& parse);

// The same report as text for a reader, with hex dumps of the blocks that
// hold raw bytes.
[[nodiscard]] std::string TapeLogReportText(const TapeLogParse& parse);
// The same, from |report| = TapeLogReport(parse) already made.
[[nodiscard]] std::string TapeLogReportText(const TapeLogParse& parse,
                                            const nlohmann::ordered_json& report);

// The drive record's fields by name (identity, address, flags, usage
// counters, measurements, profile, host), as the report shows block 1.
[[nodiscard]] nlohmann::ordered_json DriveRecordReport(const DriveRecord& drive);

// The TapeAlert flags of a decoded page 2Eh: "active" (flag, code, name,
// meaning) and "not_in_file" (flags without a complete value).
[[nodiscard]] nlohmann::ordered_json TapeAlertFlagsReport(const DecodedLogPage& page);

// |report| as JSON text, indented; bytes that are not UTF-8 (the test log
// and the record's texts come from outside) are replaced, never refused.
[[nodiscard]] std::string JsonText(const nlohmann::ordered_json& report);

}  // namespace veltr
