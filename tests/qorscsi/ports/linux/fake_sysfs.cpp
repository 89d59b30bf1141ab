#include "tests/qorscsi/ports/linux/fake_sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace qorscsi::linux_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDevicesRoot[] = "sys/devices/platform/fake";

void Write(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Links |link| to |target| with a relative path, as sysfs links are.
void RelativeLink(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  fs::remove(link);
  fs::create_directory_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace

FakeDevice& FakeDevice::Inquiry(std::string_view bytes) {
  Write(folder_ / "inquiry", bytes);
  return *this;
}

FakeDevice& FakeDevice::Identity(int type, std::string_view vendor, std::string_view model,
                                 std::string_view revision) {
  Write(folder_ / "type", std::to_string(type) + "\n");
  Write(folder_ / "vendor", std::string(vendor) + "\n");
  Write(folder_ / "model", std::string(model) + "\n");
  Write(folder_ / "rev", std::string(revision) + "\n");
  return *this;
}

FakeDevice& FakeDevice::BoundTo(std::string_view driver) {
  fs::path target = root_ / "sys/bus/scsi/drivers" / driver;
  fs::create_directories(target);
  RelativeLink(folder_ / "driver", target);
  return *this;
}

FakeDevice& FakeDevice::Generic(uint32_t number) {
  fs::create_directories(folder_ / "scsi_generic" / ("sg" + std::to_string(number)));
  return *this;
}

FakeDevice& FakeDevice::Tape(uint32_t number) {
  for (const char* prefix : {"st", "nst"}) {
    for (const char* mode : {"", "a", "l", "m"}) {
      fs::create_directories(folder_ / "scsi_tape" / (prefix + std::to_string(number) + mode));
    }
  }
  return *this;
}

FakeSysfs::FakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "veltr-sysfs-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
}

FakeSysfs::~FakeSysfs() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FakeSysfs::AddHost(uint32_t host, std::string_view procName) {
  const std::string name = "host" + std::to_string(host);
  const fs::path device = Path(kDevicesRoot) / name;
  const fs::path classFolder = device / "scsi_host" / name;
  fs::create_directories(classFolder);
  Write(classFolder / "scan", "");
  if (!procName.empty()) Write(classFolder / "proc_name", std::string(procName) + "\n");
  RelativeLink(Path("sys/class/scsi_host") / name, classFolder);
  RelativeLink(Path("sys/bus/scsi/devices") / name, device);
}

FakeDevice FakeSysfs::AddDevice(std::string_view address) {
  const std::string name(address);
  const std::string hostPart = name.substr(0, name.find(':'));
  const std::string targetName = "target" + name.substr(0, name.rfind(':'));
  const fs::path target = Path(kDevicesRoot) / ("host" + hostPart) / targetName;
  const fs::path device = target / name;
  fs::create_directories(device);
  RelativeLink(Path("sys/bus/scsi/devices") / targetName, target);
  RelativeLink(Path("sys/bus/scsi/devices") / name, device);
  return FakeDevice(root_, device);
}

void FakeSysfs::WriteFile(std::string_view relative, std::string_view contents) const {
  Write(Path(relative), contents);
}

std::string FakeSysfs::ReadFile(std::string_view relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void FakeSysfs::Link(std::string_view relative, const fs::path& target) const {
  const fs::path link = Path(relative);
  fs::create_directories(link.parent_path());
  fs::remove_all(link);
  fs::create_symlink(target, link);
}

void FakeSysfs::Remove(std::string_view relative) const {
  fs::remove_all(Path(relative));
}

}  // namespace qorscsi::linux_testing
