// The selection tree model: entry values, the nesting of LUNs and target
// placeholders, bold supported drives, images by device type, and selection.
#include <gtest/gtest.h>

#include <array>

#include "app/drives/drive_tree.h"

namespace {

using veltr::DriveAddress;
using veltr::DriveTree;
using veltr::EntryFlags;

TEST(DriveTreeEntryData, FlagsAndAddressInOneValue) {
  EXPECT_EQ(veltr::MakeEntryData(EntryFlags::kAdapter, {1, 7, 0}), 0x0C010700u);
  EXPECT_EQ(veltr::MakeEntryData(EntryFlags::kDevice, {2, 15, 7}), 0x04020F07u);
  EXPECT_EQ(veltr::MakeEntryData(EntryFlags::kSupportedDrive, {0, 5, 0}), 0x00000500u);
  const veltr::EntryInfo info = veltr::DecodeEntryData(0x04FE7F03u);
  EXPECT_EQ(info.Flags, 4);
  EXPECT_EQ(info.Address.Port, 0xFE);
  EXPECT_EQ(info.Address.Target, 0x7F);
  EXPECT_EQ(info.Address.Lun, 3);
  EXPECT_FALSE(info.IsDrive());
  EXPECT_TRUE(veltr::DecodeEntryData(0x00000500u).IsDrive());
  EXPECT_FALSE(veltr::DecodeEntryData(0x0C000000u).IsDrive());
}

TEST(DriveTreeImages, ByDeviceType) {
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int type = 0; type <= 9; ++type)
    EXPECT_EQ(veltr::ImageOfDeviceType(type), expected[type]);
  // Types without a picture of their own stay inside the 13 images.
  for (int type : {-1, 10, 0x0D, 0x1F, 255})
    EXPECT_EQ(veltr::ImageOfDeviceType(type), 3) << type;
}

// Every device type has its own picture slot: optical memory (type 7) shows
// the optical picture, never the adapter's.
TEST(DriveTreeImages, BitmapOfEveryImage) {
  const std::array<int, veltr::kTreeImageCount> expected = {184, 169, 165, 199, 201, 201, 165,
                                                            201, 202, 199, 199, 203, 204};
  EXPECT_EQ(veltr::kTreeImageBitmaps, expected);
  EXPECT_EQ(veltr::kTreeImageBitmaps[veltr::kAdapterImage], 199);
  EXPECT_EQ(veltr::kTreeImageBitmaps[veltr::kPlaceholderImage], 203);
}

TEST(DriveTreeBuild, AdaptersDevicesLunsAndPlaceholders) {
  DriveTree tree;
  const size_t root = tree.AddAdapterEntry({0, 0, 0}, "root", true);
  const size_t adapter = tree.AddAdapterEntry({0, 7, 0}, "port 0", true);
  const size_t disk = tree.AddDeviceEntry({0, 0, 0}, "disk", 0, false);
  const size_t tape = tree.AddDeviceEntry({0, 5, 0}, "tape", 1, true);
  const size_t tapeLun1 = tree.AddDeviceEntry({0, 5, 1}, "tape lun 1", 1, true);
  const size_t orphan = tree.AddDeviceEntry({0, 6, 2}, "lun 2 without lun 0", 5, false);
  const size_t orphan2 = tree.AddDeviceEntry({0, 6, 3}, "lun 3 of the same target", 5, false);

  const auto& e = tree.Entries();
  ASSERT_EQ(e.size(), 8u);
  EXPECT_FALSE(e[root].Parent.has_value());
  EXPECT_FALSE(e[adapter].Parent.has_value());  // adapters are top-level entries
  EXPECT_EQ(e[adapter].Image, veltr::kAdapterImage);
  EXPECT_EQ(e[adapter].Data, 0x0C000700u);
  EXPECT_TRUE(e[adapter].Expanded);
  EXPECT_EQ(e[disk].Parent, adapter);
  EXPECT_FALSE(e[disk].Bold);
  EXPECT_EQ(e[disk].Data, 0x04000000u);
  EXPECT_EQ(e[tape].Parent, adapter);
  EXPECT_TRUE(e[tape].Bold);
  EXPECT_EQ(e[tape].Image, 1);
  EXPECT_EQ(e[tape].SelectedImage, 1);
  EXPECT_EQ(e[tape].Data, 0x00000500u);
  // A LUN other than 0 sits under its target's LUN 0 entry and is never bold.
  EXPECT_EQ(e[tapeLun1].Parent, tape);
  EXPECT_FALSE(e[tapeLun1].Bold);
  EXPECT_EQ(e[tapeLun1].Data, 0x00000501u);
  // A target without a LUN 0 device gets one placeholder for its LUNs.
  const size_t placeholder = orphan - 1;
  EXPECT_EQ(e[placeholder].Text, "Target   6 LUN  0:No Device");
  EXPECT_EQ(e[placeholder].Parent, adapter);
  EXPECT_EQ(e[placeholder].Image, veltr::kPlaceholderImage);
  EXPECT_EQ(e[placeholder].Data >> 24, 4u);
  EXPECT_EQ(e[orphan].Parent, placeholder);
  EXPECT_EQ(e[orphan2].Parent, placeholder);
  EXPECT_EQ(veltr::PlaceholderText(5), "Target   5 LUN  0:No Device");
  EXPECT_EQ(veltr::PlaceholderText(127), "Target 127 LUN  0:No Device");
}

TEST(DriveTreeBuild, LunsOfANewAdapterNeverNestUnderTheLastAdapter) {
  DriveTree tree;
  const size_t first = tree.AddAdapterEntry({0, 7, 0}, "port 0", true);
  const size_t tape = tree.AddDeviceEntry({0, 5, 0}, "tape", 1, false);
  const size_t second = tree.AddAdapterEntry({1, 7, 0}, "port 1", false);
  const size_t lun1 = tree.AddDeviceEntry({1, 5, 1}, "lun 1 on port 1", 0, false);
  const auto& e = tree.Entries();
  EXPECT_EQ(e[tape].Parent, first);
  ASSERT_TRUE(e[lun1].Parent.has_value());
  EXPECT_EQ(e[*e[lun1].Parent].Parent, second);  // under a placeholder of port 1
  EXPECT_FALSE(e[second].Expanded);              // added without expand
}

TEST(DriveTreeSelection, SelectedEntryAndClear) {
  DriveTree tree;
  EXPECT_FALSE(tree.GetSelectedEntry().has_value());
  tree.AddAdapterEntry({0, 7, 0}, "port 0", true);
  const size_t tape = tree.AddDeviceEntry({0, 5, 0}, "tape", 1, true);
  tree.SelectEntry(tape);
  ASSERT_TRUE(tree.GetSelectedEntry().has_value());
  EXPECT_EQ(tree.GetSelectedEntry()->Address.Target, 5);
  EXPECT_EQ(tree.GetSelectedEntry()->Flags, 0);
  tree.SelectEntry(99);  // no such entry
  EXPECT_FALSE(tree.GetSelectedEntry().has_value());
  tree.SelectEntry(tape);
  tree.ClearTree();
  EXPECT_TRUE(tree.Entries().empty());
  EXPECT_FALSE(tree.GetSelectedEntry().has_value());
}

}  // namespace
