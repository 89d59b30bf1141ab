// A Linux port driver over a fake sysfs tree and fake system calls.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qorscsi/ports/linux/linux_port_driver.h"
#include "tests/qorscsi/ports/linux/fake_linux_system_calls.h"
#include "tests/qorscsi/ports/linux/fake_sysfs.h"

namespace qorscsi::linux_testing {

// The flags every device node is opened with first, and after a refusal to write.
inline constexpr int kReadWriteOpen = O_RDWR | O_NONBLOCK | O_CLOEXEC;
inline constexpr int kReadOnlyOpen = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

class DriverTest : public ::testing::Test {
 protected:
  // Opens port |port|, failing the test when that does not work.
  PortHandle OpenPort(int port) {
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenPort(port, &handle), 0) << "port " << port;
    return handle;
  }
  // Makes device node |node| exist and opens class device |name| on it.
  PortHandle OpenClassDevice(const std::string& name, std::string_view node) {
    calls.nodes[tree.NodePath(node)];
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenClassDevice(name, &handle), 0) << name;
    return handle;
  }

  FakeSysfs tree;  // declared first: the driver goes before its tree and system calls
  FakeLinuxSystemCalls calls;
  LinuxPortDriver driver{calls, tree.Root()};
};

// Standard INQUIRY data as a device returns it: type, additional length 31,
// blank-padded vendor, product and revision.
inline std::string StandardInquiry(uint8_t type, std::string_view vendor, std::string_view product,
                                   std::string_view revision) {
  std::string data(36, '\0');
  data[0] = static_cast<char>(type);
  data[4] = 31;
  auto put = [&data](size_t offset, size_t length, std::string_view text) {
    data.replace(offset, length, std::string(text).append(length, ' ').substr(0, length));
  };
  put(8, 8, vendor);
  put(16, 16, product);
  put(32, 4, revision);
  return data;
}

inline std::string ToString(const std::array<uint8_t, 36>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace qorscsi::linux_testing
