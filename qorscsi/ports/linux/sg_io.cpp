#include "qorscsi/ports/linux/sg_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "qorscsi/port_driver.h"

namespace qorscsi {
namespace {

constexpr uint64_t kMillisecondsPerSecond = 1000;

struct HostStatusErrno {
  uint16_t hostStatus;
  int error;
};

// Every host status the midlayer defines. Codes missing here are EIO.
constexpr HostStatusErrno kHostStatusErrnos[] = {
    {kDidOk, 0},
    // Nobody at the address: the device is gone or never was.
    {kDidNoConnect, ENODEV},
    {kDidBadTarget, ENODEV},
    {kDidBusBusy, EBUSY},
    {kDidTimeOut, ETIMEDOUT},
    // Aborted by error handling or on request: the command did not finish.
    {kDidAbort, ECANCELED},
    // A reset hit the command; for a tape the position may be lost.
    {kDidReset, ECONNRESET},
    // Hardware and adapter faults.
    {kDidParity, EIO},
    {kDidError, EIO},
    {kDidBadIntr, EIO},
    {kDidPassthrough, EIO},
    // Transient: sending the command again may work.
    {kDidSoftError, EAGAIN},
    {kDidImmRetry, EAGAIN},
    {kDidRequeue, EAGAIN},
    {kDidTransportDisrupted, EAGAIN},
    // As the block layer maps them (BLK_STS_TRANSPORT, _TARGET, _NEXUS,
    // _NOSPC, _MEDIUM).
    {kDidTransportFailfast, ENOLINK},
    {kDidTransportMarginal, ENOLINK},
    {kDidTargetFailure, EREMOTEIO},
    {kDidNexusFailure, EBADE},
    {kDidAllocFailure, ENOSPC},
    {kDidMediumError, ENODATA},
};

// The sg_io_hdr direction for |request|, which keeps the rules of
// PassThroughRequest.
int Direction(const PassThroughRequest& request) {
  if (request.DataLength == 0) return SG_DXFER_NONE;
  return request.DataIn == kDataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
}

}  // namespace

int HostStatusToErrno(uint16_t hostStatus) {
  for (const HostStatusErrno& entry : kHostStatusErrnos) {
    if (entry.hostStatus == hostStatus) return entry.error;
  }
  return EIO;
}

int DriverStatusToErrno(uint16_t driverStatus) {
  const uint16_t error = driverStatus & kDriverStatusMask;
  if (error == kDriverOk || error == kDriverSense) return 0;
  if (error == kDriverTimeout) return ETIMEDOUT;
  return EIO;
}

void PrepareSgIo(const PassThroughRequest& request, std::array<uint8_t, kMaxCdbLength>& cdb,
                 sg_io_hdr_t* header) {
  const int direction = Direction(request);
  const uint8_t cdbLength = std::min(request.CdbLength, kMaxCdbLength);
  cdb.fill(0);
  std::memcpy(cdb.data(), request.Cdb, cdbLength);

  std::memset(header, 0, sizeof(*header));
  header->interface_id = kSgInterfaceId;
  header->dxfer_direction = direction;
  header->cmd_len = cdbLength;
  header->cmdp = cdb.data();
  if (direction != SG_DXFER_NONE) {
    header->dxferp = request.Data;
    header->dxfer_len = request.DataLength;
  }
  header->mx_sb_len = request.SenseCapacity;
  header->sbp = request.SenseCapacity > 0 ? request.Sense : nullptr;
  const uint64_t milliseconds = uint64_t{request.TimeoutSeconds} * kMillisecondsPerSecond;
  header->timeout = static_cast<unsigned int>(std::min<uint64_t>(milliseconds, UINT_MAX));
}

int FinishSgIo(const sg_io_hdr_t& header, uint8_t senseCapacity, PassThroughResult* result) {
  result->HostStatus = static_cast<uint8_t>(std::min<uint16_t>(header.host_status, 0xFF));
  if (int error = HostStatusToErrno(header.host_status); error != 0) return error;
  if (int error = DriverStatusToErrno(header.driver_status); error != 0) return error;
  result->ScsiStatus = header.status;
  result->SenseLength = std::min(header.sb_len_wr, senseCapacity);
  return 0;
}

}  // namespace qorscsi
