// The firmware image format of the emulated XR DDS drives, and a generator of
// such images.
//
// A firmware image is a list of pieces; each piece goes to the drive in one
// WRITE BUFFER (download microcode, buffer 1, offset 0) of at most 65536
// bytes. A piece is a 32-byte header followed by its payload; all numbers
// are big-endian:
//
//   offset  size  field
//        0     4  magic "XRFW"
//        4     1  format version, 1
//        5     1  DDS generation of the drive the image is for, 1..4
//        6     1  piece index, 0 .. count-1
//        7     1  piece count, 1..255
//        8    10  product code of the drive model, ASCII, NUL-padded
//                 (the text of vital product data page C0, e.g. "0x00040001")
//       18     4  firmware revision the image brings, ASCII, blank-padded
//       22     2  reserved, 0
//       24     4  payload length P; the piece is exactly 32 + P bytes
//       28     4  CRC-32 (IEEE 802.3) of bytes 0..27 and of the payload
//       32     P  payload
//
// The drive takes the pieces in order 0, 1, ..., count-1; index 0 starts a
// new download. Once the last piece is in, it restarts with the new revision.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::array<uint8_t, 4> kFirmwareMagic{'X', 'R', 'F', 'W'};
inline constexpr uint8_t kFirmwareFormatVersion = 1;
inline constexpr size_t kFirmwareHeaderLength = 32;
inline constexpr size_t kMaxFirmwarePieceLength = 65536;
inline constexpr size_t kMaxFirmwarePayload = kMaxFirmwarePieceLength - kFirmwareHeaderLength;
inline constexpr size_t kFirmwareProductCodeLength = 10;
inline constexpr size_t kFirmwareRevisionLength = 4;
inline constexpr size_t kMaxFirmwarePieces = 255;

// Byte offsets of the header fields.
namespace firmware_field {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kGeneration = 5;
inline constexpr size_t kIndex = 6;
inline constexpr size_t kCount = 7;
inline constexpr size_t kProductCode = 8;
inline constexpr size_t kRevision = 18;
inline constexpr size_t kReserved = 22;
inline constexpr size_t kPayloadLength = 24;
inline constexpr size_t kChecksum = 28;
}  // namespace firmware_field

// The header of one piece, as its fields read.
struct FirmwarePieceHeader {
  uint8_t Generation = 0;
  uint8_t Index = 0;
  uint8_t Count = 0;
  std::string ProductCode;  // without its NUL padding
  std::string Revision;     // without its blank padding
  uint32_t PayloadLength = 0;
  friend bool operator==(const FirmwarePieceHeader&, const FirmwarePieceHeader&) = default;
};

// The outcome of reading a piece: either its header, or the byte of the
// piece whose field is wrong and why.
struct FirmwarePieceCheck {
  bool Valid = false;
  FirmwarePieceHeader Header;
  uint16_t FieldByte = 0;  // of the wrong field, when not valid
  std::string Problem;     // when not valid
};

// What a generated image is for and what it holds.
struct FirmwareImageRequest {
  std::string ProductCode;  // of the target model, at most 10 characters
  int Generation = 4;       // of the target model, 1..4
  std::string Revision;     // the revision it brings, at most 4 characters
  size_t PayloadBytes = 0;  // firmware bytes in all, split evenly over the pieces
  size_t Pieces = 1;        // 1..255, each at most kMaxFirmwarePayload bytes of payload
  uint32_t Seed = 1;        // varies the payload's content
};

// Returns the CRC-32 (IEEE 802.3, reflected, as in zip) of |bytes| continued
// from |crc| (0 to start).
[[nodiscard]] uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// Returns one piece with |header| (its PayloadLength is taken from
// |payload|) and |payload|, its checksum computed. Texts longer than their
// fields are cut.
[[nodiscard]] std::vector<uint8_t> BuildFirmwarePiece(const FirmwarePieceHeader& header,
                                                      std::span<const uint8_t> payload);

// Returns the pieces of an image as |request| describes it; empty when the
// request cannot be met (no pieces, too many, a payload that does not fit, a
// generation outside 1..4 or texts too long).
[[nodiscard]] std::vector<std::vector<uint8_t>> BuildFirmwareImage(
    const FirmwareImageRequest& request);

// Reads and checks one piece on its own: magic, version, generation, index
// within count, reserved bytes, length and checksum. Never reads past
// |piece|.
[[nodiscard]] FirmwarePieceCheck DecodeFirmwarePiece(std::span<const uint8_t> piece);

}  // namespace sim
