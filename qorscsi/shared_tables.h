// The tables of libqorscsi (35440 bytes): 126 device records of 240 bytes,
// then 10 adapter records of 520 bytes indexed by port number. Every field has
// a fixed width, so the layout is the same for every client of the library.
// Beside the tables, the library's values (the adapter count found when it
// loaded).
//
// Each process that loads the library keeps its tables in its own memory and
// fills them from the ports it asked for: processes never share a table, so
// a command, its status and its sense are never in memory another process
// can write, and a process's choice of ports refuses no other's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorscsi/port_driver.h"
#include "qorscsi/srb.h"

namespace qorscsi {

inline constexpr size_t kDeviceRecordCount = 126;
inline constexpr size_t kAdapterRecordCount = kMaxPortCount;

// DeviceHandle values kept in the table. The handles themselves live in the
// back end's table of handles; the field tells how the last acquisition went.
inline constexpr uint32_t kHandleNone = 0;                  // not acquired yet
inline constexpr uint32_t kHandleAcquired = 1;              // reachable
inline constexpr uint32_t kHandleUnreachable = 0xFFFFFFFF;  // claimed, no class device matched

inline constexpr uint8_t kFreeAddress = 0xFF;

#pragma pack(push, 1)

// The pass-through block (44 bytes) at the start of each device record, in
// the record's layout. Each command builds its block in the call's own
// memory instead, so that commands never meet in a record.
struct PassThroughBlock {
  uint16_t Length;     // 44
  uint8_t ScsiStatus;  // 0 before the call; the target status after it
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;  // sense space before the call; bytes returned after it
  uint8_t DataIn;           // kDataOut, kDataIn or kDataUnspecified
  uint8_t Padding[3];
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;     // seconds
  uint32_t DataBuffer;       // not used: the buffer address stays in the calling process
  uint32_t SenseInfoOffset;  // 48: where the sense buffer starts in the record
  uint8_t Cdb[16];
};

struct DeviceRecord {
  PassThroughBlock PassThrough;  // 0
  uint8_t Filler[4];             // 44
  uint8_t SenseBuffer[128];      // 48
  uint8_t StoredInquiry[40];     // 176: 36 bytes of INQUIRY data from the last scan, 4 zeros
  uint32_t Generation;           // 216: changes each time the record is filled by a scan
  uint32_t DeviceHandle;         // 220: kHandleNone, kHandleAcquired or kHandleUnreachable
  uint8_t DeviceTypeByte;        // 224: INQUIRY byte 0
  uint8_t Port;                  // 225: kFreeAddress in a free record
  uint8_t PathId;                // 226
  uint8_t TargetId;              // 227
  uint8_t Lun;                   // 228
  uint8_t Unused[3];             // 229
  uint32_t Claimed;              // 232: held by a class driver
  uint32_t InUse;                // 236
};

struct AdapterRecord {
  uint8_t BusCount;       // 0: buses offered on this port
  uint8_t TargetsPerBus;  // 1: 16, 32 or 31
  uint8_t Unused;         // 2
  uint8_t InitiatorId;    // 3: the port's own id on bus 0; 0xFF when unknown
  uint8_t FirstBus;       // 4: bus that flattened target 0 maps to
  char DriverName[255];   // 5: NUL-terminated, at most 16 characters
  char DeviceName[256];   // 260: NUL-terminated, at most 16 characters
  uint32_t Scanned;       // 516: the port's devices are in the device table
};

struct SharedTables {
  DeviceRecord Devices[kDeviceRecordCount];
  AdapterRecord Adapters[kAdapterRecordCount];
};

// The library's values beside the tables.
struct SharedSection {
  uint32_t AdapterCount;  // ports found when the library loaded
};

#pragma pack(pop)

static_assert(sizeof(PassThroughBlock) == 44);
static_assert(offsetof(PassThroughBlock, ScsiStatus) == 2);
static_assert(offsetof(PassThroughBlock, CdbLength) == 6);
static_assert(offsetof(PassThroughBlock, SenseInfoLength) == 7);
static_assert(offsetof(PassThroughBlock, DataIn) == 8);
static_assert(offsetof(PassThroughBlock, DataTransferLength) == 12);
static_assert(offsetof(PassThroughBlock, TimeOutValue) == 16);
static_assert(offsetof(PassThroughBlock, DataBuffer) == 20);
static_assert(offsetof(PassThroughBlock, SenseInfoOffset) == 24);
static_assert(offsetof(PassThroughBlock, Cdb) == 28);

static_assert(sizeof(DeviceRecord) == 240);
static_assert(offsetof(DeviceRecord, SenseBuffer) == 48);
static_assert(offsetof(DeviceRecord, StoredInquiry) == 176);
static_assert(offsetof(DeviceRecord, Generation) == 216);
static_assert(offsetof(DeviceRecord, DeviceHandle) == 220);
static_assert(offsetof(DeviceRecord, DeviceTypeByte) == 224);
static_assert(offsetof(DeviceRecord, Port) == 225);
static_assert(offsetof(DeviceRecord, PathId) == 226);
static_assert(offsetof(DeviceRecord, TargetId) == 227);
static_assert(offsetof(DeviceRecord, Lun) == 228);
static_assert(offsetof(DeviceRecord, Claimed) == 232);
static_assert(offsetof(DeviceRecord, InUse) == 236);

static_assert(sizeof(AdapterRecord) == 520);
static_assert(offsetof(AdapterRecord, InitiatorId) == 3);
static_assert(offsetof(AdapterRecord, FirstBus) == 4);
static_assert(offsetof(AdapterRecord, DriverName) == 5);
static_assert(offsetof(AdapterRecord, DeviceName) == 260);
static_assert(offsetof(AdapterRecord, Scanned) == 516);

static_assert(sizeof(SharedTables) == 35440);
static_assert(offsetof(SharedTables, Adapters) == 30240);

inline constexpr uint32_t kSenseInfoOffset = offsetof(DeviceRecord, SenseBuffer);

}  // namespace qorscsi
