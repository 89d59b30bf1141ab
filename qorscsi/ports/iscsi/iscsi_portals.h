// The portals of QORSCSI_PORTS=iscsi:PORTAL[,PORTAL...]: each is
// HOST[:PORT][/TARGET-IQN], HOST a name, an IPv4 address or a bracketed IPv6
// address ("[::1]"), PORT 1..65535 (3260 when left out). A portal without a
// target stands for every target its SendTargets discovery lists; with one,
// for that target alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorscsi {

inline constexpr uint16_t kIscsiDefaultPort = 3260;

struct IscsiPortal {
  std::string Host;  // without brackets
  uint16_t Port = kIscsiDefaultPort;
  std::string Target;  // empty: every discovered target

  // "HOST:PORT", or "[HOST]:PORT" for an IPv6 address: where to connect, and
  // the adapter's name.
  [[nodiscard]] std::string Address() const;
  // The portal in its canonical text: Address(), then "/TARGET" if named.
  [[nodiscard]] std::string Text() const;
};

// Parses the comma-separated list after "iscsi:". False, with the reason in
// |error|, for an empty list, an empty or malformed portal, a bad port or
// target name, or more portals than the library has adapter records.
[[nodiscard]] bool ParseIscsiPortals(std::string_view list, std::vector<IscsiPortal>* portals,
                                     std::string* error);

}  // namespace qorscsi
