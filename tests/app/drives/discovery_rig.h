// The drive discovery procedures over a whole request path, for tests: the
// command set on a drive record of its own, the program-wide values, a fake
// selection page that records what it was asked to do, a string table whose
// texts name their ids, and a tap on the library's requests that records
// every SCSI command and may change what the adapters report.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/drives/bus_scan.h"
#include "app/drives/capture.h"
#include "app/drives/drive_selection.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/srb.h"
#include "resources/resource_ids.h"
#include "tests/support/fake_port_driver.h"
#include "tests/support/no_host_aspi.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_prompts.h"

namespace veltr_test {

// Texts that name their ids ("<152>"), but for the ones whose form matters.
class NamedStrings : public veltr::StringSource {
 public:
  std::map<int, std::string> texts = {
      {veltr::res::IDS_FMT_DEVICE_ENTRY, "Target %3d LUN %2d: %s"},
      {veltr::res::IDS_DDS1, "DDS-1"},
      {veltr::res::IDS_DDS2, "DDS-2"},
      {veltr::res::IDS_DDS3, "DDS-3"},
      {veltr::res::IDS_DDS4, "DDS-4"},
      {veltr::res::IDS_NOT_AVAILABLE, "N/A"},
      {veltr::res::IDS_SELECT_DRIVE_LABEL, "Drive:"},
      {veltr::res::IDS_SELECT_ADDRESS_LABEL, "Address:"},
  };
  std::string String(int id) const override {
    const auto found = texts.find(id);
    return found != texts.end() ? found->second : "<" + std::to_string(id) + ">";
  }
};

// The selection page: records every request.
class RecordingDisplay : public veltr::SelectionDisplay {
 public:
  int waitCursors = 0;               // shown and not yet removed
  int redraws = 0;                   // RedrawNow calls
  int refreshes = 0;                 // RefreshControls calls
  bool chooseShown = true;           // the button starts as the layout has it
  std::vector<int> troubleshooting;  // caption ids, in order
  std::vector<int> posted;           // commands
  // Every call in order, by name, for the order of a procedure's steps.
  std::vector<std::string> calls;
  // Runs while the troubleshooting dialog is up.
  std::function<void()> onTroubleshooting;

  void ShowWaitCursor() override {
    ++waitCursors;
    calls.push_back("wait");
  }
  void RemoveWaitCursor() override {
    --waitCursors;
    calls.push_back("unwait");
  }
  void RedrawNow() override {
    ++redraws;
    calls.push_back("redraw");
  }
  void ShowChooseButton(bool shown) override {
    chooseShown = shown;
    calls.push_back(shown ? "show1146" : "hide1146");
  }
  void RefreshControls() override {
    ++refreshes;
    calls.push_back("refresh");
  }
  void ShowTroubleshooting(int captionId) override {
    troubleshooting.push_back(captionId);
    calls.push_back("troubleshoot");
    if (onTroubleshooting) onTroubleshooting();
  }
  void PostCommand(int command) override {
    posted.push_back(command);
    calls.push_back("post");
  }
};

class CountingPump : public veltr::MessagePump {
 public:
  int pumps = 0;
  void PumpMessages() override { ++pumps; }
};

// A command that reached the library.
struct TappedCommand {
  uint8_t Port = 0, Target = 0, Lun = 0;
  std::vector<uint8_t> Cdb;
};

// Sits between a transport and its library: records every SC_EXEC_SCSI_CMD
// and may replace byte 3 of HA_Unique per port. One tap at a time.
class RequestTap {
 public:
  RequestTap(veltr::ScsiTransport& transport, qorscsi::AspiLibrary& library) {
    library_ = &library;
    current_ = this;
    transport.BindEntryPoints({&Send, &SupportInfo, &Rescan});
  }
  ~RequestTap() {
    if (current_ == this) current_ = nullptr;
  }
  RequestTap(const RequestTap&) = delete;
  RequestTap& operator=(const RequestTap&) = delete;

  std::vector<TappedCommand> commands;
  std::map<uint8_t, uint8_t> uniqueByte3;  // port -> value reported

  // Commands whose CDB starts with |prefix|.
  [[nodiscard]] size_t Count(const std::vector<uint8_t>& prefix) const {
    size_t count = 0;
    for (const TappedCommand& c : commands) {
      if (c.Cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), c.Cdb.begin()))
        ++count;
    }
    return count;
  }
  // The probes (INQUIRY of 6 bytes) sent to |port|.
  [[nodiscard]] size_t ProbesOf(uint8_t port) const {
    size_t count = 0;
    for (const TappedCommand& c : commands) {
      if (c.Port == port && c.Cdb.size() >= 5 && c.Cdb[0] == 0x12 && c.Cdb[1] == 0 && c.Cdb[4] == 6)
        ++count;
    }
    return count;
  }

 private:
  static uint32_t Send(void* srb) {
    auto* header = static_cast<qorscsi::SRB_Header*>(srb);
    if (header->SRB_Cmd == qorscsi::SC_EXEC_SCSI_CMD) {
      const auto* exec = static_cast<const qorscsi::SRB_ExecSCSICmd*>(srb);
      current_->commands.push_back(
          {exec->SRB_HaId, exec->SRB_Target, exec->SRB_Lun,
           std::vector<uint8_t>(exec->CDBByte, exec->CDBByte + exec->SRB_CDBLen)});
    }
    const uint32_t result = library_->SendASPI32Command(srb);
    if (header->SRB_Cmd == qorscsi::SC_HA_INQUIRY) {
      const auto found = current_->uniqueByte3.find(header->SRB_HaId);
      if (found != current_->uniqueByte3.end()) {
        static_cast<qorscsi::SRB_HAInquiry*>(srb)->HA_Unique[3] = found->second;
      }
    }
    return result;
  }
  static uint32_t SupportInfo() { return library_->GetASPI32SupportInfo(); }
  static int Rescan(int port) { return library_->RescanPort(port); }
  static inline qorscsi::AspiLibrary* library_ = nullptr;
  static inline RequestTap* current_ = nullptr;
};

// The library over a FakePortDriver (every answer switchable), with a
// transport bound to it through a RequestTap.
class FakePortStack {
 public:
  explicit FakePortStack(std::vector<FakePort> ports)
      : version_(platform::PlatformFamily::kNative), transport(prompts, version_) {
    driver.ports = std::move(ports);
    tables_ = std::make_unique<qorscsi::SharedTables>();
    library_ = std::make_unique<qorscsi::AspiLibrary>(
        *tables_, section_, qorscsi::AspiLibrary::Services{driver, host_, version_, clock});
    library_->InitialiseSystemTables();
    tap = std::make_unique<RequestTap>(transport, *library_);
  }

  FakePortDriver driver;
  platform::VirtualClock clock;
  ScriptedPrompts prompts;

 private:
  platform::FixedSystemVersion version_;
  std::unique_ptr<qorscsi::SharedTables> tables_;
  qorscsi::SharedSection section_{};
  NoHostAspi host_;
  std::unique_ptr<qorscsi::AspiLibrary> library_;

 public:
  veltr::ScsiTransport transport;
  std::unique_ptr<RequestTap> tap;
};

// The procedures on |transport|, with everything else of their own.
class DiscoveryRig {
 public:
  DiscoveryRig(veltr::ScsiTransport& transport, platform::Clock& clock, veltr::UserPrompts& prompts)
      : commands(transport, drive, clock, run),
        services{transport, commands, drive,   driveSelected, selection,
                 log,       prompts,  strings, display,       pump},
        scan(services, page),
        capture(services, page) {
    services.ProgramVersion = [] { return std::string("1.0"); };
    services.LocalTime = [] {
      std::tm when{};
      when.tm_year = 2026 - 1900;
      when.tm_mon = 1;  // February
      when.tm_mday = 3;
      when.tm_hour = 4;
      when.tm_min = 5;
      when.tm_sec = 6;
      return when;
    };
    services.DeviceGroups = [this] { return deviceGroups; };
    services.RawAccess = {[this] { return hasRawIo; }, [this] { return onLinuxPorts; },
                          [] { return std::string("/opt/veltr/veltr"); }};
  }

  // Loads the profile file the build ships.
  void UseShippedProfiles() {
    page.Profiles = veltr::DriveProfiles(std::string(VELTR_PROFILE_FILE));
    ASSERT_EQ(page.Profiles.LoadProfiles().Loaded, 9u);
  }

  // Selects the tree entry for |address| whose flags are |flags|; false when
  // there is none.
  bool Select(veltr::DriveAddress address, veltr::EntryFlags flags) {
    const std::vector<veltr::TreeEntry>& entries = page.Tree.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].Data == veltr::MakeEntryData(flags, address)) {
        page.Tree.SelectEntry(i);
        return true;
      }
    }
    return false;
  }

  veltr::DriveRecord drive{};
  veltr::RunState run;
  veltr::TapeCommands commands;
  int32_t driveSelected = 1;
  veltr::SelectionFlags selection;
  veltr::TestLog log;
  NamedStrings strings;
  RecordingDisplay display;
  CountingPump pump;
  std::vector<std::string> deviceGroups = {"disk", "tape"};
  // The process as the raw access advice sees it: privileged unless a test
  // says otherwise.
  bool hasRawIo = true;
  bool onLinuxPorts = true;
  veltr::SelectionPageState page;
  veltr::DiscoveryServices services;
  veltr::BusScan scan;
  veltr::DriveCapture capture;
};

// Runs a test in a fresh temporary folder as the current directory, where
// the procedures write templog.txt and config.bin.
class InTemporaryFolder {
 public:
  InTemporaryFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.Path());
  }
  ~InTemporaryFolder() { std::filesystem::current_path(previous_); }
  const std::filesystem::path& Folder() const { return folder_.Path(); }

 private:
  std::filesystem::path previous_;
  ScratchFolder folder_{"veltr-drives"};
};

}  // namespace veltr_test
