// Helpers of the support data tests: a scratch folder, whole files in and
// out, log pages and the bytes a tape log file is made of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/drive_record.h"
#include "app/support/tape_log_file.h"
#include "tests/support/scratch_folder.h"

namespace veltr_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// |count| bytes of a pattern that starts at |seed| and has no zero run.
inline Bytes Pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 13 + 1) | 0x01;
  return bytes;
}

// A LOG SENSE page of |code| with |parameters| (code, length, value bytes
// from a pattern); the page-length field counts them all.
inline Bytes LogPage(uint8_t code, std::initializer_list<std::pair<uint16_t, uint8_t>> parameters,
                     uint8_t control = 0x60) {
  Bytes page = {code, 0, 0, 0};
  for (const auto& [parameter, length] : parameters) {
    page.push_back(static_cast<uint8_t>(parameter >> 8));
    page.push_back(static_cast<uint8_t>(parameter));
    page.push_back(control);
    page.push_back(length);
    const Bytes value = Pattern(length, static_cast<uint8_t>(parameter));
    page.insert(page.end(), value.begin(), value.end());
  }
  const size_t length = page.size() - 4;
  page[2] = static_cast<uint8_t>(length >> 8);
  page[3] = static_cast<uint8_t>(length);
  return page;
}

// The TapeAlert page: flags 1 to 64, each a 1-byte parameter, |set| set.
inline Bytes TapeAlertPage(std::initializer_list<uint8_t> set) {
  Bytes page = {0x2E, 0, 0x01, 0x40};
  for (int flag = 1; flag <= 64; ++flag) {
    bool on = false;
    for (uint8_t s : set)
      on = on || s == flag;
    page.insert(page.end(),
                {0x00, static_cast<uint8_t>(flag), 0x40, 0x01, static_cast<uint8_t>(on ? 1 : 0)});
  }
  return page;
}

// |bytes| cut or padded with zeros to |length|.
inline Bytes Sized(Bytes bytes, size_t length) {
  bytes.resize(length, 0);
  return bytes;
}

// A page-length block as the drive log retrieval writes it: the
// page-length field's count of bytes from the page's first header byte.
inline Bytes PageBlock(const Bytes& page) {
  return Sized(page, page.size() - 4);
}

// A block: its length big-endian, then its data.
inline void AppendBlock(Bytes& file, const Bytes& data) {
  const auto n = static_cast<uint32_t>(data.size());
  file.insert(file.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  file.insert(file.end(), data.begin(), data.end());
}

// The start of a tape log file: |text| and the marker line.
inline Bytes TextSection(std::string_view text) {
  Bytes file(text.begin(), text.end());
  file.insert(file.end(), veltr::kTapeLogMarker.begin(), veltr::kTapeLogMarker.end());
  return file;
}

inline Bytes RecordBytes(const veltr::DriveRecord& drive) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&drive);
  return Bytes(bytes, bytes + veltr::kDriveRecordSize);
}

}  // namespace veltr_test
