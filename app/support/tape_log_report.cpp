#include "app/support/tape_log_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/drives/capture.h"
#include "app/host/host_texts.h"
#include "app/scsi/byte_order.h"
#include "app/support/log_page_decoder.h"
#include "platform/terminal_text.h"

namespace veltr {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kDumpWidth = 16;
constexpr size_t kThreeBytes = 3;
constexpr size_t kTwoBytes = 2;
constexpr char kMemorySource[] = "drive memory F780h-F97Fh";
constexpr char kBufferSource[] = "buffer 3";

// The usage counters of the drive record by byte offset: their name, and the
// name of the raw value the drive keeps (minutes where the record keeps hours).
struct CounterName {
  size_t RecordOffset;
  const char* Name;
  const char* RawName;
};
// Entries appear in the report in this order. Each offset must be one that UsageCounter can read
// from the record, and ControllerReport uses the same offsets to find a raw counter's name.
constexpr CounterName kCounterNames[] = {
    {160, "cleanings", "cleanings"},
    {164, "tape_loads", "tape_loads"},
    {168, "loads_of_tape_type_1", "loads_of_tape_type_1"},
    {172, "loads_of_tape_type_2", "loads_of_tape_type_2"},
    {176, "loads_of_tape_type_3", "loads_of_tape_type_3"},
    {180, "loads_of_tape_type_4", "loads_of_tape_type_4"},
    {184, "loads_of_tape_type_5", "loads_of_tape_type_5"},
    {1188, "power_on_hours", "power_on_minutes"},
    {1192, "power_cycles", "power_cycles"},
    {1196, "tape_motion_hours", "tape_motion_minutes"},
    {1200, "unloads", "unloads"},
    {1204, "loads", "loads"},
    {1208, "write_retries", "write_retries"},
    {1212, "read_retries", "read_retries"},
    {1216, "drive_errors", "drive_errors"},
};

const CounterName* CounterAt(size_t recordOffset) {
  for (const CounterName& name : kCounterNames) {
    if (name.RecordOffset == recordOffset) return &name;
  }
  return nullptr;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*Xh", digits, value);
  return text;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// True for an empty range as well, so a block without data counts as not answered.
bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A text field of the record, without the blanks INQUIRY pads it with.
template <size_t N>
Json Text(const char (&field)[N]) {
  // A field of blanks only ends up empty, which the text report shows as "(empty)".
  std::string_view text = FieldText(field);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return std::string(text);
}

// A counter: null when the drive did not report it (-1).
Json Counter(int32_t value) {
  return value == kUnknownCounter ? Json(nullptr) : Json(value);
}

// A measured rate or limit, to six significant digits; null when it is not a
// number (a rate of 0/0).
Json Real(float value) {
  // Infinities become null too, since JSON has no form for either.
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(value));
  // Going through text drops the digits a float gains when widened: 0.1f is about
  // 0.100000001490116 as a double but is reported as 0.1.
  return std::strtod(text, nullptr);
}

// A field of the packed record by value (no reference may bind to it).
template <typename T>
T Value(T field) {
  return field;
}

// The host text at |offset| of the host area: up to its NUL or the area's end.
std::string HostText(const DriveRecord& drive, int offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= kHostDescriptionSize) return {};
  const char* start = drive.HostDescription + offset;
  // Bounded by what is left of the area, because a text that fills it to the end has no NUL.
  return std::string(start, strnlen(start, kHostDescriptionSize - static_cast<size_t>(offset)));
}

Json HostReport(const DriveRecord& drive) {
  Json host;
  host["operating_system"] = HostText(drive, HostFieldOffset(HostField::kOperatingSystem, 0));
  host["patch_level"] = HostText(drive, HostFieldOffset(HostField::kPatchLevel, 0));
  host["processor"] = HostText(drive, HostFieldOffset(HostField::kProcessor, 0));
  host["total_memory"] = HostText(drive, HostFieldOffset(HostField::kTotalMemory, 0));
  host["available_memory"] = HostText(drive, HostFieldOffset(HostField::kAvailableMemory, 0));
  Json disks = Json::array();
  for (int slot = 0; slot < kHostDiskSlots; ++slot) {
    const std::string capacity = HostText(drive, HostFieldOffset(HostField::kDiskCapacity, slot));
    // A slot without a capacity is left out. The others keep their slot number, so the numbers in
    // the list may have gaps.
    if (capacity.empty()) continue;
    disks.push_back(
        {{"slot", slot},
         {"capacity", capacity},
         {"free_space", HostText(drive, HostFieldOffset(HostField::kDiskFreeSpace, slot))}});
  }
  host["disks"] = std::move(disks);
  return host;
}

Json DriveReport(const DriveRecord& drive) {
  Json report;
  report["identity"] = {
      {"vendor", Text(drive.DriveVendor)},           {"product", Text(drive.DriveProduct)},
      {"revision", Text(drive.DriveRevision)},       {"product_code", Text(drive.ProductCode)},
      {"servo_revision", Text(drive.ServoRevision)}, {"serial_number", Text(drive.SerialNumber)}};
  report["address"] = {{"port", Value(drive.DrivePort)},
                       {"target", Value(drive.DriveTarget)},
                       {"lun", Value(drive.DriveLun)}};
  Json sections = Json::array();
  for (size_t i = 0; i < kLogSectionCount; ++i) {
    // Lists record offsets, not indexes, to match SectionFlags in the block table: a set byte at
    // 101 is listed as 101 and is the one that calls for block 3.
    if (drive.LogSections[i] != 0) sections.push_back(offsetof(DriveRecord, LogSections) + i);
  }
  report["flags"] = {{"drive_valid", drive.DriveValid != 0},
                     {"has_serial_number", drive.HasSerialNumber != 0},
                     {"counters_by_diagnostic", drive.CountersByDiagnostic != 0},
                     {"counters_by_buffer", drive.CountersByBuffer != 0},
                     {"diagnostic_byte", Value(drive.DiagnosticByte)},
                     {"log_sections", std::move(sections)}};
  Json counters;
  for (const CounterName& name : kCounterNames)
    counters[name.Name] = Counter(UsageCounter(drive, name.RecordOffset));
  report["counters"] = std::move(counters);
  report["measurements"] = {{"read_error_rate", Real(drive.ReadErrorRate)},
                            {"write_error_rate", Real(drive.WriteErrorRate)},
                            {"medium_generation", Value(drive.MediumGeneration)}};
  Json limits = Json::array();
  for (size_t i = 0; i < kErrorRateLimitCount; ++i)
    limits.push_back(Real(drive.ErrorRateLimit[i]));
  Json usageLimits = Json::array();
  for (size_t i = 0; i < kUsageLimitCount; ++i)
    usageLimits.push_back(Value(drive.UsageLimits[i]));
  report["profile"] = {{"vendor", Text(drive.ProfileVendor)},
                       {"product", Text(drive.ProfileProduct)},
                       {"product_code", Text(drive.ProfileCode)},
                       {"dds_generation", Value(drive.DdsGenerationCode)},
                       {"generation_index", Value(drive.GenerationIndex)},
                       {"usage_limits", std::move(usageLimits)},
                       {"block_watch_seconds", Value(drive.BlockWatchSeconds)},
                       {"error_rate_limits", std::move(limits)},
                       {"exercise_buffer_kib", Value(drive.ExerciseBufferKiB)},
                       {"required_data_mb", Value(drive.RequiredDataMB)},
                       {"test_data_mb", Value(drive.TestDataMB)},
                       {"test_block_size", Value(drive.TestBlockSize)},
                       {"command_timeout_seconds", Value(drive.CommandTimeout)}};
  report["host"] = HostReport(drive);
  return report;
}

// The usage counters in the controller data, as the capture reads them.
Json ControllerReport(const TapeLogBlockData& block, const DriveRecord& drive) {
  // The block does not say which layout it has; the drive record's flag does. Buffer counters are
  // read as three bytes each, while memory counters take their width from the table.
  const bool fromBuffer = drive.CountersByBuffer != 0;
  const std::span<const uint8_t> data = block.Data;
  Json counters = Json::array();
  for (size_t i = 0; i < kUsageCounters.size(); ++i) {
    const UsageCounterSource& source = kUsageCounters[i];
    size_t at = source.BufferOffset;
    size_t width = kThreeBytes;
    if (!fromBuffer) {
      // Must come before the subtraction, which would wrap for an address of 0.
      if (source.MemoryAddress == 0) continue;  // not in the drive's memory log
      // Turns a drive address into a place in the block: F7A0h lies 20h, or 32 bytes, past F780h.
      // An address in the table must therefore not be below F780h unless it is 0.
      at = source.MemoryAddress - kControllerMemoryFirst;
      width = source.Width == CounterWidth::kTwoBytes ? kTwoBytes : kThreeBytes;
    }
    // Short data loses only the counters that do not fit in it; the number stored below is the
    // place in the table, so those that remain keep their numbers.
    if (!FieldFits(data.size(), at, width)) continue;
    const CounterName* name = CounterAt(source.RecordOffset);
    // RawName fits the unconverted value: for record offset 1188 it is power_on_minutes, where the
    // drive report has power_on_hours.
    counters.push_back({{"counter", i + 1},
                        {"name", name != nullptr ? name->RawName : ""},
                        {"value", GetBigEndian(data, at, width)}});
  }
  return {{"block", static_cast<int>(block.Info->Block)},
          {"source", fromBuffer ? kBufferSource : kMemorySource},
          {"answered", !AllZero(data)},
          {"usage_counters", std::move(counters)},
          {"data", HexBytes(data)}};
}

Json ParameterReport(const LogParameterEntry& parameter) {
  Json entry = {{"code", parameter.Code}, {"control", parameter.Control}};
  // Exactly one of text, value and bytes is written, with raw bytes as the last resort; PrintPage
  // tests for them in the same order.
  if (const auto text = ParameterText(parameter)) {
    entry["text"] = *text;
  } else if (const auto number = ParameterNumber(parameter)) {
    entry["value"] = *number;
  } else {
    entry["bytes"] = HexBytes(parameter.Value);
  }
  // A value of 8 bytes with only 3 in the block is given as length 8 and in_file 3, and what there
  // is of it is still reported above.
  if (!parameter.Complete()) {
    entry["cut_short"] = {{"length", parameter.Length}, {"in_file", parameter.Value.size()}};
  }
  return entry;
}

// A log page block: its header and parameters.
Json PageReport(const TapeLogBlockData& block, const DecodedLogPage& page) {
  const TapeLogBlockInfo& info = *block.Info;
  Json report = {{"block", static_cast<int>(info.Block)},
                 {"name", info.Name},
                 {"page", Hex(info.LogPage, 2)},
                 {"answered", !block.Data.empty() && !AllZero(block.Data)}};
  // Leaving page_code out is the sign by which PrintPage knows that the block had no whole header.
  if (!page.HeaderComplete) return report;
  // Formatted with two digits just like the page entry above, since PrintPage compares the two as
  // strings.
  report["page_code"] = Hex(page.PageCode, 2);
  report["page_length"] = page.PageLength;
  report["missing_bytes"] = page.MissingBytes;
  if (page.LooseBytes != 0) report["loose_bytes"] = page.LooseBytes;
  // The flags of this page are reported under tape_alert instead, so its parameters are not
  // repeated here; PrintPage then finds none to list.
  if (info.LogPage == kTapeAlertPageCode) return report;
  Json parameters = Json::array();
  for (const LogParameterEntry& parameter : page.Parameters)
    parameters.push_back(ParameterReport(parameter));
  report["parameters"] = std::move(parameters);
  return report;
}

Json TapeAlertReport(const DecodedLogPage& page) {
  const TapeAlertReading reading = ReadTapeAlertFlags(page);
  Json active = Json::array();
  for (const uint8_t flag : reading.Active) {
    const TapeAlertFlagInfo& info = *FindTapeAlertFlag(flag);
    active.push_back({{"flag", flag},
                      {"code", Hex(flag, 2)},
                      {"name", info.Name},
                      {"severity", SeverityName(info.Severity)},
                      {"meaning", info.Meaning}});
  }
  return {{"active", std::move(active)}, {"not_in_file", reading.NotInFile}};
}

Json FileReport(const TapeLogContents& contents) {
  Json blocks = Json::array();
  for (const TapeLogBlockData& block : contents.Blocks) {
    // The offset is that of the length field and the length counts data only, so a block at 1051
    // with 512 bytes is followed by one at 1051 + 4 + 512 = 1567.
    blocks.push_back({{"block", static_cast<int>(block.Info->Block)},
                      {"name", block.Info->Name},
                      {"offset", block.Offset},
                      {"length", block.Data.size()}});
  }
  Json file = {{"size", contents.FileSize}, {"text_bytes", contents.Text.size()}};
  if (contents.MarkerOffset.has_value()) file["marker_offset"] = *contents.MarkerOffset;
  file["log"] = contents.Extended ? "extended" : "standard";
  file["blocks"] = std::move(blocks);
  return file;
}

// ---- Text ----

std::string Words(std::string_view key) {
  std::string words(key);
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

// Turns a report value into words for the text report: null becomes "not known", and an array
// becomes its items joined by commas through a recursive call. Numbers fall through to JsonText at
// the end.
std::string Scalar(const Json& value) {
  if (value.is_null()) return "not known";
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return text.empty() ? "(empty)" : platform::TerminalText(text);
  }
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_array()) {
    std::string text;
    for (const Json& item : value) {
      if (!text.empty()) text += ", ";
      text += Scalar(item);
    }
    return text.empty() ? "none" : text;
  }
  return JsonText(value);
}

// Prints an object's scalar fields as aligned "name  value" lines and its
// object fields as indented groups.
void PrintFields(std::string& out, const Json& object, int indent) {
  if (!object.is_object()) return;
  const std::string pad(static_cast<size_t>(indent), ' ');
  for (const auto& [key, value] : object.items()) {
    if (value.is_object()) {
      out += pad + Words(key) + "\n";
      PrintFields(out, value, indent + 2);
    } else if (value.is_array() && !value.empty() && value.front().is_object()) {
      // The test looks only at the first item, so a list must not mix objects with plain values.
      // An empty list goes to the last branch and prints as "none".
      out += pad + Words(key) + "\n";
      for (const Json& item : value) {
        std::string line;
        for (const auto& [k, v] : item.items()) {
          if (!line.empty()) line += ", ";
          line += Words(k) + " " + Scalar(v);
        }
        out += pad + "  " + line + "\n";
      }
    } else {
      // Only the name passes through the buffer, padded to 28 columns; the value is appended to
      // the string directly, so its length does not matter.
      char line[64];
      std::snprintf(line, sizeof(line), "%-28s", Words(key).c_str());
      out += pad + line + " " + Scalar(value) + "\n";
    }
  }
}

void Heading(std::string& out, const std::string& title) {
  out += "\n" + title + "\n" + std::string(title.size(), '-') + "\n";
}

// 16 bytes a line with their offset and printable characters; runs of
// all-zero lines are shown as one "*".
void HexDump(std::string& out, std::span<const uint8_t> bytes) {
  bool skipping = false;
  for (size_t at = 0; at < bytes.size(); at += kDumpWidth) {
    const auto line = bytes.subspan(at, std::min(kDumpWidth, bytes.size() - at));
    if (AllZero(line) && at != 0 && at + kDumpWidth < bytes.size()) {
      if (!skipping) out += "  *\n";
      skipping = true;
      continue;
    }
    skipping = false;
    char text[32];
    std::snprintf(text, sizeof(text), "  %04zx ", at);
    out += text;
    std::string printable;
    // Runs to the full width even for a short last line, filling with blanks so that the printable
    // column stays aligned.
    for (size_t i = 0; i < kDumpWidth; ++i) {
      if (i < line.size()) {
        std::snprintf(text, sizeof(text), " %02x", line[i]);
        out += text;
        printable += line[i] >= 0x20 && line[i] < 0x7F ? static_cast<char>(line[i]) : '.';
      } else {
        out += "   ";
      }
    }
    out += "  " + printable + "\n";
  }
}

std::string BlockTitle(const TapeLogBlockInfo& info) {
  std::string title = info.Name;
  // toupper is undefined for negative values other than EOF, hence the cast through unsigned char.
  // The name must not be empty.
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  if (info.LogPage != 0) title += " " + Hex(info.LogPage, 2);
  return title + " (block " + std::to_string(static_cast<int>(info.Block)) + ")";
}

void PrintPage(std::string& out, const Json& page) {
  // This test and the next come first because the fields read further down exist only once
  // PageReport has seen a whole header.
  if (!page.value("answered", false)) {
    out += "  the drive sent nothing for this page\n";
    return;
  }
  if (!page.contains("page_code")) {
    out += "  the block is too short for a page header\n";
    return;
  }
  if (page["page_code"] != page["page"]) {
    out += "  the block holds page " + Scalar(page["page_code"]) + ", not " + Scalar(page["page"]) +
           "\n";
  }
  out += "  page length " + Scalar(page["page_length"]) + " bytes";
  if (page.value("missing_bytes", 0) != 0) {
    out += ", of which the last " + Scalar(page["missing_bytes"]) + " are not in the file";
  }
  out += "\n";
  // value() gives an empty list when the key is absent, as for the TapeAlert page, whose flags
  // PrintTapeAlert lists.
  for (const Json& parameter : page.value("parameters", Json::array())) {
    std::string line = "  " + Hex(parameter.value("code", 0u), 4) + "  ";
    const bool cut = parameter.contains("cut_short");
    // With none of its bytes in the block the parameter would print as an empty value, so its
    // absence is stated instead.
    if (cut && parameter["cut_short"].value("in_file", 0) == 0) {
      line += "not in the file: its " + Scalar(parameter["cut_short"]["length"]) +
              " value bytes lie past the end of the block";
    } else {
      if (parameter.contains("text")) {
        line += "\"" + platform::TerminalText(parameter["text"].get<std::string>()) + "\"";
      } else if (parameter.contains("value")) {
        line += Scalar(parameter["value"]);
      } else {
        line += "bytes " + Scalar(parameter["bytes"]);
      }
      if (cut) {
        line += "  (cut short: " + Scalar(parameter["cut_short"]["in_file"]) + " of " +
                Scalar(parameter["cut_short"]["length"]) + " bytes in the file)";
      }
    }
    out += line + "\n";
  }
}

void PrintTapeAlert(std::string& out, const Json& alert) {
  if (alert["active"].empty()) out += "  no TapeAlert flag is set\n";
  for (const Json& flag : alert["active"]) {
    out += "  " + Scalar(flag["code"]) + "  " + Scalar(flag["name"]) + ": " +
           Scalar(flag["meaning"]) + "\n";
  }
  if (!alert["not_in_file"].empty()) {
    out += "  flags not in the file: " + Scalar(alert["not_in_file"]) + "\n";
  }
}

}  // namespace

Json TapeLogReport(const TapeLogParse& parse) {
  const TapeLogContents& contents = parse.Contents;
  Json report;
  report["file"] = FileReport(contents);
  report["test_log"] = contents.Text;
  if (contents.Drive.has_value()) report["drive"] = DriveReport(*contents.Drive);
  Json pages = Json::array();
  for (const TapeLogBlockData& block : contents.Blocks) {
    const TapeLogBlockInfo& info = *block.Info;
    if (info.LogPage != 0) {
      const DecodedLogPage page = DecodeLogPage(block.Data);
      pages.push_back(PageReport(block, page));
      // The page is checked by its own code as well as by the block's place; the parameters of
      // another page would otherwise be taken for flags.
      if (info.LogPage == kTapeAlertPageCode && page.HeaderComplete &&
          page.PageCode == kTapeAlertPageCode) {
        report["tape_alert"] = TapeAlertReport(page);
      }
    } else if (info.Block == TapeLogBlock::kControllerData) {
      // Drive is read without a test because the parser accepts block 2 only after block 1, which
      // sets it. A parse put together elsewhere must keep that order.
      report["controller_data"] = ControllerReport(block, *contents.Drive);
    } else if (info.Block == TapeLogBlock::kVendorBuffer) {
      report["vendor_buffer"] = {{"block", static_cast<int>(info.Block)},
                                 {"answered", !AllZero(block.Data)},
                                 {"data", HexBytes(block.Data)}};
    }
  }
  // Absent when no page block was read; the text report looks it up only for a block with a log
  // page, so the key is there.
  if (!pages.empty()) report["log_pages"] = std::move(pages);
  if (parse.Problem.has_value()) {
    report["problem"] = {{"message", parse.Problem->Message},
                         {"offset", parse.Problem->Offset},
                         {"block", parse.Problem->Block}};
  }
  return report;
}

std::string TapeLogReportText(const TapeLogParse& parse) {
  return TapeLogReportText(parse, TapeLogReport(parse));
}

// |report| must come from TapeLogReport for the same |parse|. Its keys are read with operator[] on
// a const object, where a missing key is not created but is undefined behaviour.
std::string TapeLogReportText(const TapeLogParse& parse, const Json& report) {
  const TapeLogContents& contents = parse.Contents;
  std::string out;
  const Json& file = report["file"];
  out += "Tape log file: " + Scalar(file["size"]) + " bytes, " + Scalar(file["log"]) + " log\n";
  for (const Json& block : file["blocks"]) {
    char line[96];
    // The type of each default picks the type value() returns, so it has to agree with the format:
    // 0 for %d, 0ull for %llu.
    std::snprintf(line, sizeof(line), "  block %d  %-20s at offset %6llu, %5llu bytes\n",
                  block.value("block", 0), Scalar(block["name"]).c_str(),
                  block.value("offset", 0ull), block.value("length", 0ull));
    out += line;
  }

  Heading(out, "Test log (" + std::to_string(contents.Text.size()) + " bytes)");
  out += platform::TerminalText(contents.Text);
  // The stored text may lack its last line end; one is added so that the blank line before the
  // next heading is kept.
  if (!contents.Text.empty() && contents.Text.back() != '\n') out += "\n";

  if (report.contains("drive")) {
    Heading(out, "Drive record (block 1)");
    PrintFields(out, report["drive"], 0);
  }
  for (const TapeLogBlockData& block : contents.Blocks) {
    const TapeLogBlockInfo& info = *block.Info;
    if (info.LogPage != 0) {
      Heading(out, BlockTitle(info));
      for (const Json& page : report["log_pages"]) {
        if (page.value("block", 0) == static_cast<int>(info.Block)) PrintPage(out, page);
      }
      if (info.LogPage == kTapeAlertPageCode && report.contains("tape_alert")) {
        PrintTapeAlert(out, report["tape_alert"]);
      }
    } else if (info.Block == TapeLogBlock::kControllerData) {
      const Json& controller = report["controller_data"];
      Heading(out, BlockTitle(info) + ", from " + Scalar(controller["source"]));
      out += "usage counters as the drive keeps them\n";
      for (const Json& counter : controller["usage_counters"]) {
        char line[96];
        // A counter without a name shows here as "(empty)", which is what Scalar makes of an empty
        // string.
        std::snprintf(line, sizeof(line), "  %2d %-26s %s\n", counter.value("counter", 0),
                      Words(Scalar(counter["name"])).c_str(), Scalar(counter["value"]).c_str());
        out += line;
      }
      HexDump(out, block.Data);
    } else if (info.Block == TapeLogBlock::kVendorBuffer) {
      Heading(out, BlockTitle(info));
      HexDump(out, block.Data);
    }
  }
  if (parse.Problem.has_value()) {
    Heading(out, "Problem");
    out += parse.Problem->Message + "\n";
  }
  return out;
}

// Gives the same layout as the drive key of a full report, for a record that need not come from a
// tape log file.
Json DriveRecordReport(const DriveRecord& drive) {
  return DriveReport(drive);
}

Json TapeAlertFlagsReport(const DecodedLogPage& page) {
  return TapeAlertReport(page);
}

std::string JsonText(const Json& report) {
  // Bytes that are not valid UTF-8 become replacement characters; with the default handler dump()
  // would throw on them, and text fields of a drive or host may hold such bytes.
  return report.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace veltr
