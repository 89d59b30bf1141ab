// The readable source of the drive profile table: one row per drive model,
// its identification keys and every test parameter, compiled into the
// 1232-byte records of veltr.dat (app/common/drive_record.h).
//
// A row holds 15 columns separated by blanks; '#' starts a comment. Lists
// are separated by commas without blanks; '-' is an empty key (it matches
// anything) or an empty list.
//
//   1 vendor     ProfileVendor, a prefix of the INQUIRY vendor (up to 8)
//   2 product    ProfileProduct, a prefix of the INQUIRY product (up to 16)
//   3 code       ProfileCode, a prefix of the product code of page C0h (up to 10)
//   4 gen        DdsGenerationCode, 1 to 4
//   5 usage      UsageLimits of tape types 1 to 5 (0: the drive takes no such tape)
//   6 watch      BlockWatchSeconds
//   7 rates      ErrorRateLimit for tapes of DDS generations 1 to 4
//   8 exercise   ExerciseBufferKiB, a multiple of 64
//   9 required   RequiredDataMB, at least TestDataMB MiB in MB
//  10 test       TestDataMB, 1 to 2047
//  11 block      TestBlockSize, 1 to 65536 bytes
//  12 timeout    CommandTimeout in seconds (0: 30 s; -1: long)
//  13 serial     HasSerialNumber: yes or no
//  14 counters   where the usage counters are read: diagnostic, buffer or none
//  15 log        LogSections: the record bytes of 99 to 108 that are set, as
//                offsets and ranges (99,101,104-108) or '-'
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/common/drive_record.h"

namespace profgen {

inline constexpr int kColumnCount = 15;

// Compiles the source |text| (named |sourceName| in messages) into records,
// in row order. Returns false with |error| = "<name>:<line>: <what>" at the
// first problem: a malformed or out-of-range value, a key too long, or a
// row that can never match because an earlier row's keys are prefixes of
// its own.
[[nodiscard]] bool CompileProfiles(std::string_view text, const std::string& sourceName,
                                   std::vector<veltr::DriveRecord>* records, std::string* error);

}  // namespace profgen
