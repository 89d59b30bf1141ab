/*
 * Turns a comma-separated portal list into IscsiPortal records, and such a record back into text.
 * Each piece is split at its first '/' into address and target, then the address into host and
 * port, and each part is checked before it is stored. The first bad piece ends the parse with its
 * reason in |error|; portals parsed before it stay in the output, so the vector counts only when
 * the result is true.
 */
#include "qorscsi/ports/iscsi/iscsi_portals.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "qorscsi/port_driver.h"

namespace qorscsi {
namespace {

constexpr uint32_t kMaxPort = 65535;
constexpr size_t kMaxHostLength = 253;    // a DNS name at its longest
constexpr size_t kMaxTargetLength = 223;  // RFC 3720's limit for iSCSI names

// The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool IsHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool IsIpv6Character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

// iSCSI names (iqn., eui., naa.): letters, digits and . - : _ only.
bool IsTargetCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' ||
         c == '_';
}

// The whole text must be digits: "3260x" stops short of the end, 70000 fits the 32-bit value but
// exceeds kMaxPort, and a number too big for 32 bits sets |status|. |port| is written only on
// success.
bool ParsePort(std::string_view text, uint16_t* port) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, value);
  if (text.empty() || status != std::errc() || stop != end || value == 0 || value > kMaxPort) {
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

// One portal; false with the reason in |error|.
bool ParsePortal(std::string_view text, IscsiPortal* portal, std::string* error) {
  const std::string quoted = "'" + std::string(text) + "'";
  *portal = IscsiPortal{};
  std::string_view address = text;
  // The target comes off first because its name may hold colons, which would otherwise be taken
  // for the start of a port.
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    address = text.substr(0, slash);
    const std::string_view target = text.substr(slash + 1);
    if (target.empty() || target.size() > kMaxTargetLength ||
        !std::all_of(target.begin(), target.end(), IsTargetCharacter)) {
      *error = "the iSCSI portal " + quoted + " names no valid target after '/'";
      return false;
    }
    portal->Target = std::string(target);
  }

  std::string_view host = address;
  std::string_view port;
  bool hasPort = false;
  if (address.starts_with('[')) {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) {
      *error = "the iSCSI portal " + quoted + " has an unclosed '['";
      return false;
    }
    // For "[::1]:3260", |close| is 4, so the host is "::1" and the rest ":3260".
    host = address.substr(1, close - 1);
    const std::string_view rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) {
        *error = "the iSCSI portal " + quoted + " has text after ']' that is no port";
        return false;
      }
      port = rest.substr(1);
      hasPort = true;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsIpv6Character)) {
      *error = "the iSCSI portal " + quoted + " has no valid IPv6 address in brackets";
      return false;
    }
  } else {
    // An unbracketed "::1" is cut at its first colon, leaving an empty host that is refused below.
    if (const size_t colon = address.find(':'); colon != std::string_view::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
      hasPort = true;
    }
    if (host.empty() || host.size() > kMaxHostLength ||
        !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
      *error = "the iSCSI portal " + quoted +
               " has no valid host (an IPv6 address goes in brackets: [::1]:3260)";
      return false;
    }
  }
  // Without a colon the default port stays; "host:" has an empty port and is refused.
  if (hasPort && !ParsePort(port, &portal->Port)) {
    *error = "the iSCSI portal " + quoted + " has no valid port (1 to 65535)";
    return false;
  }
  portal->Host = std::string(host);
  return true;
}

}  // namespace

std::string IscsiPortal::Address() const {
  // A parsed host can hold a colon only if it came in brackets.
  const bool ipv6 = Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::string IscsiPortal::Text() const {
  return Target.empty() ? Address() : Address() + "/" + Target;
}

bool ParseIscsiPortals(std::string_view list, std::vector<IscsiPortal>* portals,
                       std::string* error) {
  portals->clear();
  if (list.empty()) {
    *error = "no iSCSI portal is given; use iscsi:HOST[:PORT][/TARGET][,...]";
    return false;
  }
  while (true) {
    const size_t comma = list.find(',');
    IscsiPortal portal;
    // An empty piece, as in "a,,b" or after a trailing comma, fails here for want of a host.
    if (!ParsePortal(list.substr(0, comma), &portal, error)) return false;
    portals->push_back(std::move(portal));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (portals->size() > kMaxPortCount) {
    *error = "at most " + std::to_string(kMaxPortCount) + " iSCSI portals can be used";
    return false;
  }
  return true;
}

}  // namespace qorscsi
