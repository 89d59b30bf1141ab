// The program with the emulator's default drive chosen, for the tests of the
// identity group: the drive's identity, serial number, servo revision,
// diagnostic byte and usage counters are read from the emulated drive
// (0:0:5:0 of the built-in scenario, a DDS-4 drive) into CurrentDrive as a
// capture does, with the drive profile values of a DDS-4 model, and a new
// test log is started in a folder of the test's own. The host the pages
// describe is a FakeHostFacts unless a test asks for the real one.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <ostream>
#include <string>

#include "app/common/drive_record.h"
#include "app/scsi/tape_commands.h"
#include "app/shell/application.h"
#include "app/shell/view.h"
#include "platform/fake_host_facts.h"
#include "tests/app/shell/shell_fixture.h"

// QString in test messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace veltr_test {

// The emulated drive of the built-in scenario.
inline constexpr veltr::DriveAddress kDefaultDriveAddress{0, 5, 0};

// A small Linux computer with a 64-bit processor and one disk.
inline platform::FakeHostFacts TestComputer() {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  platform::FakeHostFacts host;
  host.Version = {6, 1, 0, platform::kPlatformLinux, "6.1.0-test"};
  host.System = {platform::kArchitectureAmd64, 25};
  host.Vendor = "AuthenticAMD";
  host.Signature = 0xF << 8;
  host.Features = 1u << 4;
  host.Brand = "Test Processor 64";
  host.ProcessorHz = 2'000'000'000;
  host.TotalMemory = 8 * kGiB;
  host.AvailableMemory = 3 * kGiB;
  platform::FakeHostFacts::Drive disk;
  disk.Volume = {"root", 7, "ext4"};
  disk.Space = {1, 4096, 10 * kGiB / 4096, 100 * kGiB / 4096};
  host.Drives['C'] = disk;
  return host;
}

class IdentityGroupTest : public ShellTest {
 protected:
  // Starts the program on |host| (null: the running host's facts) and
  // |programClock| (null: the fixture's clock, or else the system's).
  void StartOn(platform::HostFacts* host, platform::Clock* programClock = nullptr) {
    SetSplashSetting(0);
    veltr::AppServices services = Services();
    services.host = host;
    if (programClock != nullptr) services.clock = programClock;
    app = std::make_unique<veltr::CVELTRApp>(options, services);
    ASSERT_TRUE(app->InitApplication());
    ASSERT_TRUE(app->InitInstance());
    // No automatic bus scan when the pointer crosses the selection page: the
    // drive is chosen below.
    app->State().Selection.AutoScanPending = 0;
    logPath = logFolder.filePath(QStringLiteral("templog.txt"));
  }

  // Fills CurrentDrive from the emulated drive as a capture of it does, and
  // starts a new test log.
  void ChooseDefaultDrive() {
    veltr::AppState& state = app->State();
    veltr::DriveRecord& drive = state.CurrentDrive;
    veltr::TapeCommands& commands = state.Commands;
    const veltr::DriveAddress& address = kDefaultDriveAddress;
    ASSERT_EQ(commands.ReadIdentity(address), veltr::kIdentityRead);
    // The profile of the model: a DDS-4 drive taking tape types 1 to 5.
    for (uint32_t& limit : drive.UsageLimits)
      limit = 1;
    drive.DdsGenerationCode = 4;
    drive.HasSerialNumber = 1;
    drive.CountersByBuffer = 1;
    // The capture.
    drive.DriveValid = 1;
    drive.DrivePort = address.Port;
    drive.DriveTarget = address.Target;
    drive.DriveLun = address.Lun;
    veltr::SetFieldText(drive.DriveVendor, commands.InquiryVendor.data());
    veltr::SetFieldText(drive.DriveProduct, commands.InquiryProduct.data());
    veltr::SetFieldText(drive.DriveRevision, commands.InquiryRevision.data());
    std::string text;
    ASSERT_TRUE(commands.ReadProductCode(address, text));
    veltr::SetFieldText(drive.ProductCode, text);
    ASSERT_TRUE(commands.ReadSerialNumber(address, text));
    veltr::SetFieldText(drive.SerialNumber, text);
    ASSERT_TRUE(commands.ReadDiagnosticByte(address, drive.DiagnosticByte));
    ASSERT_TRUE(commands.ReadServoRevision(address, text));
    veltr::SetFieldText(drive.ServoRevision, text);
    drive.GenerationIndex = drive.DdsGenerationCode + 1;
    // Counters 10, 11 (all loads) and the loads of tape types 1 to 5 from
    // buffer 3, 3 bytes big-endian each.
    commands.ReadBuffer3();
    ASSERT_EQ(state.Transport.CommandStatus, 0);
    const auto counter = [&](size_t offset) {
      const std::vector<uint8_t>& b = state.Transport.TransferBuffer;
      return static_cast<int32_t>((b[offset] << 16) | (b[offset + 1] << 8) | b[offset + 2]);
    };
    constexpr size_t kOffsets[veltr::kFirstCounterBlock] = {0xDD, 0xE3, 0xBF, 0xC5,
                                                            0xCB, 0xD1, 0xD7};
    for (size_t i = 0; i < veltr::kFirstCounterBlock; ++i)
      drive.UsageCounters1[i] = counter(kOffsets[i]);
    ASSERT_TRUE(state.Log.StartLogAt(logPath.toStdString()));
    state.DriveSelected = 1;
  }

  veltr::CVELTRView& View() { return *app->MainFrame()->View(); }
  // The page window of |slot| (null when it has none).
  QWidget* Window(int slot) { return View().Page(slot).Window(); }

  // Lets the window system show what was made, then paints the page window
  // of |slot| (as the window system would) and returns what it shows.
  QImage Paint(int slot) {
    QApplication::processEvents();
    return Window(slot)->grab().toImage();
  }

  QStringList LogLines() {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  QTemporaryDir logFolder;
  QString logPath;
};

}  // namespace veltr_test
