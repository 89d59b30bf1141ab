// The one check of a pass-through request before a port driver sees it: the
// rules of PassThroughRequest (port_driver.h), each with its error. The back
// end sends every command through PassThroughChecked, so no driver checks a
// request itself and all give a malformed request the same answer.
#pragma once

#include "qorscsi/port_driver.h"

namespace qorscsi {

// Returns 0 when |request| and |result| keep the rules of PassThroughRequest;
// otherwise the error of the first rule they break.
[[nodiscard]] int CheckPassThroughRequest(const PassThroughRequest& request,
                                          const PassThroughResult* result);

// Runs |request| on |driver| through |handle| once CheckPassThroughRequest
// lets it through; otherwise returns the check's error and the driver sees
// nothing. |result| starts cleared.
[[nodiscard]] int PassThroughChecked(PortDriver& driver, PortHandle handle,
                                     const PassThroughRequest& request, PassThroughResult* result);

}  // namespace qorscsi
