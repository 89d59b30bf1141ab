// The [port N] section of a scenario: one host adapter.
#include "sim/scenario_parser.h"

namespace sim::scenario_reading {
namespace {

constexpr std::array<Choice<RescanPolicy>, 2> kRescanPolicies{
    {{"accept", RescanPolicy::kAccept}, {"refuse", RescanPolicy::kRefuse}}};
constexpr std::array<Choice<ListingPolicy>, 2> kListingPolicies{
    {{"ok", ListingPolicy::kOk}, {"fail", ListingPolicy::kFail}}};

template <std::string PortConfig::*Member, size_t MaxLength>
bool SetPortText(Parser& parser, std::string_view value, std::string* why) {
  if (!CheckText(value, MaxLength, why)) return false;
  CurrentPort(parser).*Member = std::string(value);
  return true;
}

bool SetBuses(Parser& parser, std::string_view value, std::string* why) {
  uint64_t buses = 0;
  if (!ParseUnsigned(value, kMaxBuses, &buses) || buses < kMinBuses) {
    *why = RangeText(kMinBuses, kMaxBuses);
    return false;
  }
  CurrentPort(parser).Buses = static_cast<uint8_t>(buses);
  return true;
}

bool SetInitiator(Parser& parser, std::string_view value, std::string* why) {
  uint64_t id = 0;
  if (EqualsIgnoringCase(value, "unknown")) {
    id = kUnknownInitiator;
  } else if (!ParseUnsigned(value, kMaxByteValue, &id)) {
    *why = RangeText(0, kMaxByteValue) + " or unknown";
    return false;
  }
  CurrentPort(parser).Initiator = static_cast<uint8_t>(id);
  return true;
}

bool SetRescan(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kRescanPolicies, &CurrentPort(parser).Rescan, why);
}

bool SetListing(Parser& parser, std::string_view value, std::string* why) {
  return ParseChoice(value, kListingPolicies, &CurrentPort(parser).Listing, why);
}

constexpr std::array<KeyRule, 6> kPortKeys{{
    {"driver", &SetPortText<&PortConfig::Driver, kMaxPortNameLength>},
    {"name", &SetPortText<&PortConfig::Name, kMaxPortNameLength>},
    {"buses", &SetBuses},
    {"initiator", &SetInitiator},
    {"rescan", &SetRescan},
    {"listing", &SetListing},
}};

bool OpenPort(Parser& parser, std::string_view argument, std::string* why) {
  uint64_t number = 0;
  if (!ParseUnsigned(argument, kMaxPortNumber, &number)) {
    *why = "invalid port number '" + Echo(argument) + "' in [port " + Echo(argument) +
           "]: " + RangeText(0, kMaxPortNumber);
    return false;
  }
  const std::string label = "[port " + std::to_string(number) + "]";
  for (const PortConfig& port : parser.Result().Ports) {
    if (port.Number == number) {
      *why = "duplicate section " + label + " (first at line " + std::to_string(port.Line) + ")";
      return false;
    }
  }
  PortConfig port;
  port.Number = static_cast<uint8_t>(number);
  port.Line = parser.Line();
  parser.Result().Ports.push_back(std::move(port));
  parser.SetLabel(label);
  return true;
}

bool ClosePort(Parser&) {
  return true;
}

}  // namespace

constexpr SectionRule kPortSection{"port", &OpenPort, kPortKeys, &ClosePort};

}  // namespace sim::scenario_reading
