// One pass-through command as the kernel's SG_IO ioctl takes it (the sg
// version 3 interface of <scsi/sg.h>), and how its outcome turns into the
// port driver's results.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstdint>

#include "qorscsi/port_driver.h"

namespace qorscsi {

// Host (adapter) status, sg_io_hdr.host_status: the SCSI midlayer's DID_ codes.
inline constexpr uint16_t kDidOk = 0x00;
inline constexpr uint16_t kDidNoConnect = 0x01;           // nothing answered selection
inline constexpr uint16_t kDidBusBusy = 0x02;             // bus stayed busy
inline constexpr uint16_t kDidTimeOut = 0x03;             // the command timed out
inline constexpr uint16_t kDidBadTarget = 0x04;           // no such target
inline constexpr uint16_t kDidAbort = 0x05;               // the command was aborted
inline constexpr uint16_t kDidParity = 0x06;              // bus parity error
inline constexpr uint16_t kDidError = 0x07;               // adapter-internal error
inline constexpr uint16_t kDidReset = 0x08;               // bus or device reset during the command
inline constexpr uint16_t kDidBadIntr = 0x09;             // unexpected interrupt
inline constexpr uint16_t kDidPassthrough = 0x0A;         // midlayer-internal
inline constexpr uint16_t kDidSoftError = 0x0B;           // recoverable, worth a retry
inline constexpr uint16_t kDidImmRetry = 0x0C;            // retry at once
inline constexpr uint16_t kDidRequeue = 0x0D;             // requeue
inline constexpr uint16_t kDidTransportDisrupted = 0x0E;  // link recovering
inline constexpr uint16_t kDidTransportFailfast = 0x0F;   // link down, failed fast
inline constexpr uint16_t kDidTargetFailure = 0x10;       // permanent target failure
inline constexpr uint16_t kDidNexusFailure = 0x11;        // permanent nexus failure
inline constexpr uint16_t kDidAllocFailure = 0x12;        // space allocation failed
inline constexpr uint16_t kDidMediumError = 0x13;         // medium error
inline constexpr uint16_t kDidTransportMarginal = 0x14;   // link marginal

// Driver status, sg_io_hdr.driver_status: the low nibble is the error; the
// high nibble (the old "suggestions") carries nothing for a caller.
inline constexpr uint16_t kDriverStatusMask = 0x0F;
inline constexpr uint16_t kDriverOk = 0x00;
inline constexpr uint16_t kDriverBusy = 0x01;
inline constexpr uint16_t kDriverSoft = 0x02;
inline constexpr uint16_t kDriverMedia = 0x03;
inline constexpr uint16_t kDriverError = 0x04;
inline constexpr uint16_t kDriverInvalid = 0x05;
inline constexpr uint16_t kDriverTimeout = 0x06;
inline constexpr uint16_t kDriverHard = 0x07;
inline constexpr uint16_t kDriverSense = 0x08;  // sense data came back: a normal outcome

inline constexpr int kSgInterfaceId = 'S';

// The errno for a command that ended with host status |hostStatus|; 0 for
// DID_OK. Transient conditions are EAGAIN, a missing device ENODEV, and link
// and target failures follow the block layer's own mapping; unknown codes EIO.
[[nodiscard]] int HostStatusToErrno(uint16_t hostStatus);

// The errno for driver status |driverStatus|: 0 for none and for
// DRIVER_SENSE, ETIMEDOUT for DRIVER_TIMEOUT, EIO for every other error.
[[nodiscard]] int DriverStatusToErrno(uint16_t driverStatus);

// Fills |header| for |request|, which keeps the rules of PassThroughRequest
// (the library checked it), copying the command (at most 16 bytes) into
// |cdb|, which the header points at and which must outlive it.
void PrepareSgIo(const PassThroughRequest& request, std::array<uint8_t, kMaxCdbLength>& cdb,
                 sg_io_hdr_t* header);

// The outcome of an SG_IO call that returned without error: the host or
// driver status errno if there is one, else 0 with the target status and the
// sense length (never more than |senseCapacity|) in |result|. A CHECK
// CONDITION is a target status, not an error. The host status goes into
// |result| in either case.
[[nodiscard]] int FinishSgIo(const sg_io_hdr_t& header, uint8_t senseCapacity,
                             PassThroughResult* result);

}  // namespace qorscsi
