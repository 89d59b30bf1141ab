// The troubleshooting list shown after a scan without a supported drive and
// after a failed test: likely causes and their remedies, as string ids. The
// window shows them in a dialog, the command line prints them.
#pragma once

#include <array>

#include "resources/resource_ids.h"

namespace veltr {

inline constexpr std::array<int, 6> kTroubleCauses = {
    res::IDS_TROUBLE_CAUSE1, res::IDS_TROUBLE_CAUSE2, res::IDS_TROUBLE_CAUSE3,
    res::IDS_TROUBLE_CAUSE4, res::IDS_TROUBLE_CAUSE5, res::IDS_TROUBLE_CAUSE6};
inline constexpr std::array<int, 7> kTroubleRemedies = {
    res::IDS_TROUBLE_REMEDY1, res::IDS_TROUBLE_REMEDY2, res::IDS_TROUBLE_REMEDY3,
    res::IDS_TROUBLE_REMEDY4, res::IDS_TROUBLE_REMEDY5, res::IDS_TROUBLE_REMEDY6,
    res::IDS_TROUBLE_REMEDY7};

}  // namespace veltr
