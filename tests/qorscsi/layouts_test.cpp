// The binary layouts that cross module and process boundaries: request blocks
// for both pointer widths, and the library's tables.
#include <gtest/gtest.h>

#include <cstddef>

#include "qorscsi/shared_tables.h"
#include "qorscsi/srb.h"

namespace {

using namespace qorscsi;

// Offsets of the execute-command block: the published 32-bit layout, and the
// same widened by 4 bytes for each pointer on a 64-bit target.
TEST(SrbLayout, ExecuteBlockOnBothPointerWidths) {
  struct Row {
    const char* field;
    size_t narrow, wide, actual32, actual64;
  };
  using N = SrbLayout<4>;
  using W = SrbLayout<8>;
  const Row rows[] = {
      {"SRB_BufLen", 12, 12, N::kBufLen, W::kBufLen},
      {"SRB_BufPointer", 16, 16, N::kBufPointer, W::kBufPointer},
      {"SRB_SenseLen", 20, 24, N::kSenseLen, W::kSenseLen},
      {"SRB_CDBLen", 21, 25, N::kCdbLen, W::kCdbLen},
      {"SRB_HaStat", 22, 26, N::kHaStat, W::kHaStat},
      {"SRB_TargStat", 23, 27, N::kTargStat, W::kTargStat},
      {"SRB_PostProc", 24, 28, N::kPostProc, W::kPostProc},
      {"SRB_Rsvd2", 28, 36, N::kRsvd2, W::kRsvd2},
      {"CDBByte", 48, 56, N::kCdbByte, W::kCdbByte},
      {"SenseArea", 64, 72, N::kSenseArea, W::kSenseArea},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.actual32, r.narrow) << r.field;
    EXPECT_EQ(r.actual64, r.wide) << r.field;
  }
  // 128 bytes of sense space need a block of at least 192 bytes (32-bit).
  EXPECT_EQ(N::kSenseArea + kMaxSenseLength, 192u);
}

TEST(SrbLayout, AdapterDeviceAndTimeoutBlocks) {
  EXPECT_EQ(sizeof(SRB_HAInquiry), 58u);
  EXPECT_EQ(offsetof(SRB_HAInquiry, HA_Unique) + 3, 45u);
  EXPECT_EQ(offsetof(SRB_GDEVBlock, SRB_DeviceType), 10u);
  EXPECT_EQ(offsetof(SRB_GetSetTimeouts, SRB_Timeout), 10u);
}

TEST(SharedTablesLayout, RecordsAndMapping) {
  EXPECT_EQ(sizeof(SharedTables), 35440u);
  EXPECT_EQ(sizeof(DeviceRecord) * kDeviceRecordCount, 30240u);
  EXPECT_EQ(sizeof(AdapterRecord) * kAdapterRecordCount, 5200u);
  EXPECT_EQ(offsetof(SharedTables, Adapters), 30240u);
  EXPECT_EQ(offsetof(DeviceRecord, StoredInquiry), 176u);
  EXPECT_EQ(offsetof(DeviceRecord, DeviceHandle), 220u);
  EXPECT_EQ(offsetof(DeviceRecord, InUse), 236u);
  EXPECT_EQ(offsetof(AdapterRecord, DeviceName), 260u);
  EXPECT_EQ(offsetof(AdapterRecord, Scanned), 516u);
  EXPECT_EQ(offsetof(PassThroughBlock, Cdb), 28u);
}

}  // namespace
