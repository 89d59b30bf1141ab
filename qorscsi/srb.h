// ASPI-for-Win32 request blocks (SRB) and status codes: the records that cross
// from a client into libqorscsi through SendASPI32Command. Byte-packed and
// little-endian; pointer fields are pointer-width, so the offsets after the
// first pointer are those of the published layout on a 32-bit target and
// widened by 4 bytes per pointer on a 64-bit one. SrbLayout<W> gives every
// offset for pointer width W; the structs below are checked against it.
//
// In the comments, [in] fields are written by the client, [out] fields by the
// library.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "request blocks and the library's tables are little-endian");

namespace qorscsi {

// Request codes (SRB_Cmd).
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr uint8_t SC_GET_DEV_TYPE = 0x01;
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr uint8_t SC_RESCAN_SCSI_BUS = 0x07;
inline constexpr uint8_t SC_GETSET_TIMEOUTS = 0x08;
inline constexpr uint8_t SC_GET_DEV_INQUIRY = 0x10;  // this system's own request
inline constexpr uint8_t SC_HOLD_DEVICE = 0x11;      // this system's own request
inline constexpr uint8_t SC_GET_DEV_NAMES = 0x12;    // this system's own request

// Request status (SRB_Status and the result of SendASPI32Command).
inline constexpr uint8_t SS_PENDING = 0x00;
inline constexpr uint8_t SS_COMP = 0x01;
inline constexpr uint8_t SS_ABORTED = 0x02;
inline constexpr uint8_t SS_ABORT_FAIL = 0x03;
inline constexpr uint8_t SS_ERR = 0x04;
inline constexpr uint8_t SS_INVALID_CMD = 0x80;
inline constexpr uint8_t SS_INVALID_HA = 0x81;
inline constexpr uint8_t SS_NO_DEVICE = 0x82;
inline constexpr uint8_t SS_INVALID_SRB = 0xE0;  // malformed request (both directions set)
inline constexpr uint8_t SS_FAILED_INIT = 0xE4;  // the library refused to load
// A system error whose low byte would read as one of the statuses above (for
// example error 1, which would read as SS_COMP) is reported as this value.
inline constexpr uint8_t SS_SYSTEM_ERROR = 0xFF;
// Status of a device held by a class driver whose class device could not be
// matched: the low byte of the original platform's sharing-violation error 32.
inline constexpr uint8_t SS_DEVICE_UNREACHABLE = 0x20;
// The system would not let this process open the device's node (EACCES).
// The value is EACCES's own (13); no other system error reads as it.
inline constexpr uint8_t SS_ACCESS_DENIED = 0x0D;
// The system refused this process the command itself (EPERM): Linux lets only
// a process with CAP_SYS_RAWIO send a command off its list of harmless ones.
// No system error's low byte reads as it.
inline constexpr uint8_t SS_COMMAND_REFUSED = 0xE8;
// Another process holds the device for a run of its own (a test, a firmware
// download): the device may not be held again, and commands that move or
// write the tape or change the drive are refused. The value is EBUSY's own
// (16), which the Linux port driver gets for a device node held exclusively;
// no other system error reads as it.
inline constexpr uint8_t SS_DEVICE_HELD = 0x10;

// SRB_Flags.
inline constexpr uint8_t SRB_DIR_IN = 0x08;   // data from the device to the host
inline constexpr uint8_t SRB_DIR_OUT = 0x10;  // data from the host to the device
inline constexpr uint8_t SRB_DIR_MASK = 0x18;
inline constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;  // honoured by a host ASPI library only

// Host adapter status (SRB_HaStat).
inline constexpr uint8_t HASTAT_OK = 0x00;
inline constexpr uint8_t HASTAT_DO_DU = 0x12;  // data overrun or underrun

// The sense space of the library's device records; larger requests are cut to it.
inline constexpr size_t kMaxSenseLength = 128;

// Offsets of the request blocks for a pointer width of W bytes.
template <size_t W>
struct SrbLayout {
  // Common header.
  static constexpr size_t kCmd = 0, kStatus = 1, kHaId = 2, kFlags = 3, kHdrRsvd = 4;
  static constexpr size_t kHeaderSize = 8;
  // SC_HA_INQUIRY.
  static constexpr size_t kHaCount = 8, kHaScsiId = 9, kHaManagerId = 10, kHaIdentifier = 26,
                          kHaUnique = 42, kHaInquirySize = 58;
  // SC_GET_DEV_TYPE.
  static constexpr size_t kDevTarget = 8, kDevLun = 9, kDeviceType = 10, kDevTypeSize = 12;
  // SC_EXEC_SCSI_CMD (and the first 16 + W bytes of SC_GET_DEV_INQUIRY).
  static constexpr size_t kTarget = 8, kLun = 9, kRsvd1 = 10, kBufLen = 12, kBufPointer = 16;
  static constexpr size_t kSenseLen = kBufPointer + W;
  static constexpr size_t kCdbLen = kSenseLen + 1;
  static constexpr size_t kHaStat = kSenseLen + 2;
  static constexpr size_t kTargStat = kSenseLen + 3;
  static constexpr size_t kPostProc = kSenseLen + 4;
  static constexpr size_t kRsvd2 = kPostProc + W;
  static constexpr size_t kCdbByte = kRsvd2 + 20;
  static constexpr size_t kSenseArea = kCdbByte + 16;
  static constexpr size_t kDevInquirySize = kBufPointer + W;
  // SC_GETSET_TIMEOUTS.
  static constexpr size_t kTimeoutTarget = 8, kTimeoutLun = 9, kTimeout = 10, kTimeoutsSize = 14;
};

using HostSrbLayout = SrbLayout<sizeof(void*)>;

#pragma pack(push, 1)

struct SRB_Header {
  uint8_t SRB_Cmd;        // [in]  request code
  uint8_t SRB_Status;     // [out] request status
  uint8_t SRB_HaId;       // [in]  host adapter (port) number
  uint8_t SRB_Flags;      // [in]  direction and notification bits
  uint32_t SRB_Hdr_Rsvd;  // [in]  SC_EXEC_SCSI_CMD: time-out in seconds
};

struct SRB_HAInquiry {
  uint8_t SRB_Cmd;            // [in]  SC_HA_INQUIRY
  uint8_t SRB_Status;         // [out]
  uint8_t SRB_HaId;           // [in]
  uint8_t SRB_Flags;          // [in]
  uint32_t SRB_Hdr_Rsvd;      // [in]
  uint8_t HA_Count;           // [out] number of host adapters
  uint8_t HA_SCSI_ID;         // [out] the adapter's own SCSI id
  uint8_t HA_ManagerId[16];   // [out] driver name, NUL-padded
  uint8_t HA_Identifier[16];  // [out] device name, NUL-padded
  uint8_t HA_Unique[16];      // [out] byte 3 only: target ids offered
};

struct SRB_GDEVBlock {
  uint8_t SRB_Cmd;         // [in]  SC_GET_DEV_TYPE
  uint8_t SRB_Status;      // [out]
  uint8_t SRB_HaId;        // [in]
  uint8_t SRB_Flags;       // [in]
  uint32_t SRB_Hdr_Rsvd;   // [in]
  uint8_t SRB_Target;      // [in]
  uint8_t SRB_Lun;         // [in]
  uint8_t SRB_DeviceType;  // [out] byte 0 of the stored INQUIRY data
  uint8_t SRB_Rsvd1;
};

// SC_EXEC_SCSI_CMD. The sense area of SRB_SenseLen bytes follows CDBByte
// directly; SenseAreaOf() reaches it.
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;        // [in]  SC_EXEC_SCSI_CMD
  uint8_t SRB_Status;     // [out]
  uint8_t SRB_HaId;       // [in]
  uint8_t SRB_Flags;      // [in]  SRB_DIR_IN or SRB_DIR_OUT, SRB_EVENT_NOTIFY
  uint32_t SRB_Hdr_Rsvd;  // [in]  time-out in seconds (native path)
  uint8_t SRB_Target;     // [in]  target id, flattened across the adapter's buses
  uint8_t SRB_Lun;        // [in]
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;      // [in]  data transfer length
  uint8_t* SRB_BufPointer;  // [in]  data buffer
  uint8_t SRB_SenseLen;     // [in]  size of the sense area
  uint8_t SRB_CDBLen;       // [in]  command length
  uint8_t SRB_HaStat;       // [out] host adapter status
  uint8_t SRB_TargStat;     // [out] target status
  void* SRB_PostProc;       // [in]  completion event handle (forwarding path)
  uint8_t SRB_Rsvd2[20];
  uint8_t CDBByte[16];  // [in]  command descriptor block
};

// SC_GET_DEV_INQUIRY: the device's stored INQUIRY data.
struct SRB_GetDevInquiry {
  uint8_t SRB_Cmd;        // [in]  SC_GET_DEV_INQUIRY
  uint8_t SRB_Status;     // not written
  uint8_t SRB_HaId;       // [in]
  uint8_t SRB_Flags;      // [in]
  uint32_t SRB_Hdr_Rsvd;  // [in]
  uint8_t SRB_Target;     // [in]
  uint8_t SRB_Lun;        // [in]
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;      // [in]  bytes wanted (at most 40 are copied)
  uint8_t* SRB_BufPointer;  // [in]  where they go
};

// SC_HOLD_DEVICE: the device held by this process for a run of its own, on
// the record of SC_GET_DEV_INQUIRY. SRB_Hdr_Rsvd says what to do: kHoldTake
// makes this process the holder (a take by the holder itself counts, and
// each take is let go by its own kHoldRelease), kHoldRelease lets one take
// go, kHoldAsk tells who holds it. SS_COMP, or SS_DEVICE_HELD with the
// holder ("process N (NAME)", or what is known of another program) in the
// buffer as NUL-terminated text.
inline constexpr uint32_t kHoldAsk = 0;
inline constexpr uint32_t kHoldTake = 1;
inline constexpr uint32_t kHoldRelease = 2;
struct SRB_HoldDevice {
  uint8_t SRB_Cmd;        // [in]  SC_HOLD_DEVICE
  uint8_t SRB_Status;     // [out]
  uint8_t SRB_HaId;       // [in]
  uint8_t SRB_Flags;      // [in]  0
  uint32_t SRB_Hdr_Rsvd;  // [in]  kHoldTake, kHoldRelease or kHoldAsk
  uint8_t SRB_Target;     // [in]
  uint8_t SRB_Lun;        // [in]
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;      // [in]  room for the holder's text
  uint8_t* SRB_BufPointer;  // [in]  where it goes (may be null with SRB_BufLen 0)
};

// SC_GET_DEV_NAMES: what the system calls the device, on the record of
// SC_GET_DEV_INQUIRY. The buffer receives NUL-terminated text (cut to
// SRB_BufLen), one "NAME=VALUE" line per name the system has, of these:
//   address=H:C:T:L   the device's address as the system numbers it
//   generic=/dev/sgN  its SCSI generic node, which carries its commands
//   tape=/dev/nstN    its tape node (the one that does not rewind)
//   write=yes|no      whether the system lets this process open the generic
//                     node for writing (absent when it cannot tell now)
// A port with no such names (the emulator, iSCSI) answers an empty text.
// SS_COMP, or SS_INVALID_SRB without room for the text.
inline constexpr char kNameAddress[] = "address";
inline constexpr char kNameGeneric[] = "generic";
inline constexpr char kNameTape[] = "tape";
inline constexpr char kNameWrite[] = "write";
struct SRB_GetDevNames {
  uint8_t SRB_Cmd;        // [in]  SC_GET_DEV_NAMES
  uint8_t SRB_Status;     // [out]
  uint8_t SRB_HaId;       // [in]
  uint8_t SRB_Flags;      // [in]  0
  uint32_t SRB_Hdr_Rsvd;  // [in]  0
  uint8_t SRB_Target;     // [in]
  uint8_t SRB_Lun;        // [in]
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;      // [in]  room for the text, its NUL included
  uint8_t* SRB_BufPointer;  // [in]  where it goes
};

// SC_GETSET_TIMEOUTS: for a host ASPI library only.
struct SRB_GetSetTimeouts {
  uint8_t SRB_Cmd;        // [in]  SC_GETSET_TIMEOUTS
  uint8_t SRB_Status;     // [out]
  uint8_t SRB_HaId;       // [in]
  uint8_t SRB_Flags;      // [in]  SRB_DIR_OUT sets, SRB_DIR_IN reads
  uint32_t SRB_Hdr_Rsvd;  // [in]
  uint8_t SRB_Target;     // [in]
  uint8_t SRB_Lun;        // [in]
  uint32_t SRB_Timeout;   // [in/out] time-out in half seconds
};

#pragma pack(pop)

inline uint8_t* SenseAreaOf(SRB_ExecSCSICmd* srb) {
  return reinterpret_cast<uint8_t*>(srb) + HostSrbLayout::kSenseArea;
}
inline const uint8_t* SenseAreaOf(const SRB_ExecSCSICmd* srb) {
  return reinterpret_cast<const uint8_t*>(srb) + HostSrbLayout::kSenseArea;
}

// The structs above must sit exactly on the offsets of SrbLayout.
namespace srb_checks {
using L = HostSrbLayout;
static_assert(sizeof(SRB_Header) == L::kHeaderSize);
static_assert(offsetof(SRB_Header, SRB_Hdr_Rsvd) == L::kHdrRsvd);
static_assert(offsetof(SRB_HAInquiry, HA_Count) == L::kHaCount);
static_assert(offsetof(SRB_HAInquiry, HA_SCSI_ID) == L::kHaScsiId);
static_assert(offsetof(SRB_HAInquiry, HA_ManagerId) == L::kHaManagerId);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == L::kHaIdentifier);
static_assert(offsetof(SRB_HAInquiry, HA_Unique) == L::kHaUnique);
static_assert(sizeof(SRB_HAInquiry) == L::kHaInquirySize);
static_assert(offsetof(SRB_GDEVBlock, SRB_Target) == L::kDevTarget);
static_assert(offsetof(SRB_GDEVBlock, SRB_Lun) == L::kDevLun);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == L::kDeviceType);
static_assert(sizeof(SRB_GDEVBlock) == L::kDevTypeSize);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == L::kTarget);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Lun) == L::kLun);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == L::kBufLen);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == L::kBufPointer);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == L::kSenseLen);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == L::kCdbLen);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_HaStat) == L::kHaStat);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == L::kTargStat);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == L::kPostProc);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Rsvd2) == L::kRsvd2);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == L::kCdbByte);
static_assert(sizeof(SRB_ExecSCSICmd) == L::kSenseArea);
static_assert(offsetof(SRB_GetDevInquiry, SRB_BufLen) == L::kBufLen);
static_assert(offsetof(SRB_GetDevInquiry, SRB_BufPointer) == L::kBufPointer);
static_assert(sizeof(SRB_GetDevInquiry) == L::kDevInquirySize);
static_assert(offsetof(SRB_HoldDevice, SRB_BufLen) == L::kBufLen);
static_assert(offsetof(SRB_HoldDevice, SRB_BufPointer) == L::kBufPointer);
static_assert(sizeof(SRB_HoldDevice) == L::kDevInquirySize);
static_assert(offsetof(SRB_GetDevNames, SRB_BufLen) == L::kBufLen);
static_assert(offsetof(SRB_GetDevNames, SRB_BufPointer) == L::kBufPointer);
static_assert(sizeof(SRB_GetDevNames) == L::kDevInquirySize);
static_assert(offsetof(SRB_GetSetTimeouts, SRB_Timeout) == L::kTimeout);
static_assert(sizeof(SRB_GetSetTimeouts) == L::kTimeoutsSize);
}  // namespace srb_checks

// The environment the library reads when it loads:
// QORSCSI_PORTS chooses the port driver ("linux" when unset or empty; see
// port_selection.h), QORSCSI_TRACE turns the command trace on (see
// trace_port_driver.h).
inline constexpr char kPortsVariable[] = "QORSCSI_PORTS";
inline constexpr char kLinuxPortsName[] = "linux";
inline constexpr char kTraceVariable[] = "QORSCSI_TRACE";

// The entry points of libqorscsi, as a client binds them by name.
using SendASPI32CommandFn = uint32_t (*)(void* srb);
using GetASPI32SupportInfoFn = uint32_t (*)();
using RescanPortFn = int (*)(int port);

}  // namespace qorscsi
