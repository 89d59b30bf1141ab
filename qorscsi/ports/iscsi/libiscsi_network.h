// The iSCSI network through libiscsi: each session is one libiscsi context
// with one connection, driven by a blocking wait of this file's own around
// libiscsi's event functions (libiscsi's own blocking calls give up on an
// interrupted poll while the command still refers to their stack, which a
// later clean-up of the context would write into).
//
// A session never reconnects by itself (libiscsi's automatic reconnection is
// off): a broken connection, a time-out or the target's request to log out
// ends the session, and the port driver decides when to log in again. A
// command that runs out of time drops the connection, which makes the target
// abort the task, so that no late answer can reach a buffer the caller has
// moved on from.
//
// Making the network makes the process ignore SIGPIPE, unless the program
// handles it itself: libiscsi's writes to a socket the target has closed must
// fail, not end the program.
#pragma once

#include <memory>

#include "qorscsi/ports/iscsi/iscsi_network.h"

namespace qorscsi {

[[nodiscard]] std::unique_ptr<IscsiNetwork> MakeLibiscsiNetwork();

}  // namespace qorscsi
