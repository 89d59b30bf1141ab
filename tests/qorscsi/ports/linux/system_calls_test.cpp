// The real system calls and the real driver, on what every system has.
#include <fcntl.h>
#include <scsi/sg.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "qorscsi/ports/linux/linux_port_driver.h"
#include "qorscsi/ports/linux/linux_system_calls.h"

namespace qorscsi {
namespace {

TEST(RealLinuxSystemCallsTest, ReportsResultsAndErrnos) {
  RealLinuxSystemCalls calls;
  EXPECT_EQ(calls.Open("/nonexistent-veltr-node", O_RDONLY | O_CLOEXEC), -ENOENT);
  const int fd = calls.Open("/dev/null", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  sg_scsi_id id{};
  EXPECT_EQ(calls.Ioctl(fd, SG_GET_SCSI_ID, &id), -ENOTTY);  // not a SCSI node
  calls.Close(fd);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(MakeLinuxPortDriverTest, RejectsNamesWithoutALinuxNodeWithoutTouchingTheSystem) {
  std::unique_ptr<PortDriver> driver = MakeLinuxPortDriver();
  ASSERT_NE(driver, nullptr);
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver->OpenClassDevice("Scanner0", &handle), ENOENT);
  EXPECT_EQ(driver->OpenClassDevice("D:", &handle), ENOENT);
  EXPECT_EQ(driver->GetAddress(handle, nullptr), EBADF);
}

}  // namespace
}  // namespace qorscsi
