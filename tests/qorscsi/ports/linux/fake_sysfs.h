// A small sysfs tree in a temporary folder, laid out as the kernel lays it
// out: host and device folders under sys/devices, reached through the links
// in sys/class/scsi_host and sys/bus/scsi/devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorscsi::linux_testing {

// One device folder of the tree; its setters add attributes.
class FakeDevice {
 public:
  FakeDevice(std::filesystem::path root, std::filesystem::path folder)
      : root_(std::move(root)), folder_(std::move(folder)) {}

  // Writes the binary inquiry attribute.
  FakeDevice& Inquiry(std::string_view bytes);
  // Writes the type, vendor, model and rev text attributes.
  FakeDevice& Identity(int type, std::string_view vendor, std::string_view model,
                       std::string_view revision);
  // Binds the device to upper-level driver |driver| (the driver link).
  FakeDevice& BoundTo(std::string_view driver);
  // Gives the device the sg node sg<number>.
  FakeDevice& Generic(uint32_t number);
  // Gives the device st's nodes st<number> and nst<number> with their mode
  // letters (a, l, m), as st's scsi_tape folder lists them.
  FakeDevice& Tape(uint32_t number);

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path folder_;
};

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // The path of |relative| under the root.
  std::filesystem::path Path(std::string_view relative) const { return root_ / relative; }
  // The path of device node |node| under the root's dev folder.
  std::string NodePath(std::string_view node) const { return (root_ / "dev" / node).string(); }

  // Adds SCSI host |host| with a scan attribute and, unless empty, proc_name.
  void AddHost(uint32_t host, std::string_view procName = "fake_hba");
  // Adds the device folder for |address| ("H:C:T:L") and its target folder.
  FakeDevice AddDevice(std::string_view address);

  // Writes |contents| to the file |relative|, making its folders.
  void WriteFile(std::string_view relative, std::string_view contents) const;
  // The contents of the file |relative|.
  std::string ReadFile(std::string_view relative) const;
  // Makes a symbolic link |relative| pointing at |target|, replacing what was there.
  void Link(std::string_view relative, const std::filesystem::path& target) const;
  // Removes |relative| and everything below it.
  void Remove(std::string_view relative) const;

 private:
  std::filesystem::path root_;
};

}  // namespace qorscsi::linux_testing
