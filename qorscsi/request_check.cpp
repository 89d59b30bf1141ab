#include "qorscsi/request_check.h"

#include <cerrno>

namespace qorscsi {

int CheckPassThroughRequest(const PassThroughRequest& request, const PassThroughResult* result) {
  if (result == nullptr) return EFAULT;
  if (request.CdbLength == 0) return EINVAL;
  if (request.Cdb == nullptr) return EFAULT;
  if (request.DataIn != kDataOut && request.DataIn != kDataIn &&
      request.DataIn != kDataUnspecified) {
    return EINVAL;
  }
  if (request.DataIn == kDataUnspecified && request.DataLength > 0) return EINVAL;
  if (request.DataLength > 0 && request.Data == nullptr) return EFAULT;
  if (request.SenseCapacity > 0 && request.Sense == nullptr) return EFAULT;
  return 0;
}

int PassThroughChecked(PortDriver& driver, PortHandle handle, const PassThroughRequest& request,
                       PassThroughResult* result) {
  if (const int error = CheckPassThroughRequest(request, result); error != 0) return error;
  *result = {};
  return driver.PassThrough(handle, request, result);
}

}  // namespace qorscsi
