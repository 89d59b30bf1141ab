// Test double of HostFacts: every answer is a value the test sets, and every
// query that touches something is recorded. Time is virtual: each reading of
// the performance counter moves it on by a few ticks, the timing loop by as
// many as the test says, and the time-stamp counter follows the ticks at the
// processor speed the test sets (per timing pass, if it wants).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_facts.h"

namespace platform {

class FakeHostFacts final : public HostFacts {
 public:
  struct Drive {
    uint32_t Type = kDriveFixed;
    std::string MountPoint;  // the name the system gives it; empty: none
    bool VolumeReadable = true;
    VolumeInformation Volume;
    bool SpaceReadable = true;
    DiskFreeSpace Space;
    ExtendedFreeSpace Extended = ExtendedFreeSpace::kDone;
    uint64_t ExtendedTotal = 0;
    uint64_t ExtendedFree = 0;
  };

  // ---- Settings ----
  bool VersionAnswers = true;
  OsVersionInfo Version;
  std::map<std::string, std::string> RegistryTexts;  // "key|value" -> text
  std::map<std::string, uint32_t> RegistryNumbers;   // "key|value" -> number
  SystemInfo System;
  uint64_t TotalMemory = 0;
  uint64_t AvailableMemory = 0;
  std::map<char, Drive> Drives;  // by upper-case letter
  // Whether the library with the extended free-space query can be found.
  bool ExtendedQueryPresent = true;

  uint64_t Frequency = 3579545;  // 0: no performance counter
  uint64_t Ticks = 0;            // the performance counter now
  uint64_t TicksPerReading = 1;
  uint64_t TicksPerTimingLoop = 0;
  // Processor speed in Hz, for the time-stamp counter; SpeedByPass, when not
  // empty, gives it per timing pass (a pass starts with each priority read;
  // the last entry stays).
  uint64_t ProcessorHz = 0;
  std::vector<uint64_t> SpeedByPass;
  bool PriorityReadable = true;
  int Priority = kThreadPriorityNormal;

  bool HasCpuid = true;
  std::string Vendor = "GenuineIntel";  // 12 characters
  uint32_t Signature = 0;               // CPUID 1, EAX (family in bits 8 to 11)
  uint32_t Features = 0;                // CPUID 1, EDX
  std::string Brand;                    // up to 48 characters; none when empty
  bool DivideZero = false;
  bool HighBitsStaySet = false;
  bool HighBitsStayClear = false;
  bool AlignmentToggles = true;

  // ---- Records ----
  std::vector<std::string> DrivesTouched;  // root paths asked about, in order
  int ClassicQueries = 0;
  int ExtendedQueries = 0;
  int CounterReadings = 0;
  int TimingLoops = 0;
  int CpuidCalls = 0;
  std::vector<int> PrioritiesSet;

  static std::string Key(std::string_view key, std::string_view value) {
    return std::string(key) + "|" + std::string(value);
  }

  // ---- HostFacts ----
  bool GetVersion(OsVersionInfo& info) override {
    if (!VersionAnswers) return false;
    info = Version;
    return true;
  }
  bool ReadRegistryText(std::string_view key, std::string_view value, std::string& text) override {
    const auto it = RegistryTexts.find(Key(key, value));
    if (it == RegistryTexts.end()) return false;
    text = it->second;
    return true;
  }
  bool ReadRegistryNumber(std::string_view key, std::string_view value, uint32_t& number) override {
    const auto it = RegistryNumbers.find(Key(key, value));
    if (it == RegistryNumbers.end()) return false;
    number = it->second;
    return true;
  }
  SystemInfo GetSystemInfo() override { return System; }
  void GlobalMemoryStatus(uint64_t& totalPhysical, uint64_t& availablePhysical) override {
    totalPhysical = TotalMemory;
    availablePhysical = AvailableMemory;
  }

  std::string DriveName(std::string_view rootPath) override {
    const Drive* drive = Find(rootPath);
    return drive == nullptr ? std::string() : drive->MountPoint;
  }
  uint32_t GetDriveType(std::string_view rootPath) override {
    DrivesTouched.emplace_back(rootPath);
    const Drive* drive = Find(rootPath);
    return drive == nullptr ? kDriveNoRootDir : drive->Type;
  }
  bool GetVolumeInformation(std::string_view rootPath, VolumeInformation& info) override {
    DrivesTouched.emplace_back(rootPath);
    const Drive* drive = Find(rootPath);
    if (drive == nullptr || !drive->VolumeReadable) return false;
    info = drive->Volume;
    return true;
  }
  bool GetDiskFreeSpace(std::string_view rootPath, DiskFreeSpace& space) override {
    ++ClassicQueries;
    const Drive* drive = Find(rootPath);
    if (drive == nullptr || !drive->SpaceReadable) return false;
    space = drive->Space;
    return true;
  }
  ExtendedFreeSpace GetDiskFreeSpaceEx(std::string_view rootPath, uint64_t& totalBytes,
                                       uint64_t& freeBytes) override {
    if (!ExtendedQueryPresent) return ExtendedFreeSpace::kUnavailable;
    ++ExtendedQueries;
    const Drive* drive = Find(rootPath);
    if (drive == nullptr || drive->Extended == ExtendedFreeSpace::kFailed)
      return ExtendedFreeSpace::kFailed;
    totalBytes = drive->ExtendedTotal;
    freeBytes = drive->ExtendedFree;
    return drive->Extended;
  }

  bool QueryPerformanceFrequency(uint64_t& frequency) override {
    if (Frequency == 0) return false;
    frequency = Frequency;
    return true;
  }
  uint64_t QueryPerformanceCounter() override {
    ++CounterReadings;
    Ticks += TicksPerReading;
    return Ticks;
  }
  bool GetThreadPriority(int& priority) override {
    ++pass_;
    if (!PriorityReadable) return false;
    priority = Priority;
    return true;
  }
  void SetThreadPriority(int priority) override {
    PrioritiesSet.push_back(priority);
    Priority = priority;
  }

  bool CanToggleIdFlag() override { return HasCpuid; }
  CpuidRegisters Cpuid(uint32_t leaf) override {
    ++CpuidCalls;
    CpuidRegisters r;
    constexpr uint32_t kExtendedBase = 0x80000000;
    constexpr uint32_t kBrandFirst = 0x80000002;
    constexpr uint32_t kBrandLast = 0x80000004;
    if (leaf == 0) {
      r.Eax = 1;
      char vendor[12] = {};
      std::memcpy(vendor, Vendor.data(), std::min<size_t>(Vendor.size(), sizeof(vendor)));
      std::memcpy(&r.Ebx, vendor, 4);
      std::memcpy(&r.Edx, vendor + 4, 4);
      std::memcpy(&r.Ecx, vendor + 8, 4);
    } else if (leaf == 1) {
      r.Eax = Signature;
      r.Edx = Features;
    } else if (leaf == kExtendedBase) {
      r.Eax = Brand.empty() ? kExtendedBase : kBrandLast;
    } else if (leaf >= kBrandFirst && leaf <= kBrandLast && !Brand.empty()) {
      char part[16] = {};
      const size_t offset = (leaf - kBrandFirst) * sizeof(part);
      if (offset < Brand.size())
        std::memcpy(part, Brand.data() + offset, std::min(sizeof(part), Brand.size() - offset));
      std::memcpy(&r.Eax, part, 4);
      std::memcpy(&r.Ebx, part + 4, 4);
      std::memcpy(&r.Ecx, part + 8, 4);
      std::memcpy(&r.Edx, part + 12, 4);
    }
    return r;
  }
  bool DivideSetsZeroFlag() override { return DivideZero; }
  bool FlagsHighBitsStaySet() override { return HighBitsStaySet; }
  bool FlagsHighBitsStayClear() override { return HighBitsStayClear; }
  bool CanToggleAlignmentCheck() override { return AlignmentToggles; }
  uint64_t ReadTimeStampCounter() override {
    const uint64_t hz =
        SpeedByPass.empty()
            ? ProcessorHz
            : SpeedByPass[std::min<size_t>(pass_ == 0 ? 0 : pass_ - 1, SpeedByPass.size() - 1)];
    return Frequency == 0
               ? 0
               : static_cast<uint64_t>(static_cast<unsigned __int128>(Ticks) * hz / Frequency);
  }
  void RunTimingLoop() override {
    ++TimingLoops;
    Ticks += TicksPerTimingLoop;
  }

 private:
  const Drive* Find(std::string_view rootPath) const {
    if (rootPath.size() != 3 || rootPath[1] != ':' || rootPath[2] != '\\') return nullptr;
    const auto it = Drives.find(rootPath[0]);
    return it == Drives.end() ? nullptr : &it->second;
  }

  size_t pass_ = 0;
};

}  // namespace platform
