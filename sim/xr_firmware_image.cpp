/*
 * Builds the pieces of a firmware image and checks single pieces read back. BuildFirmwareImage
 * turns down bad requests, generates payload bytes from a seed and hands each share to
 * BuildFirmwarePiece, which lays out the header and computes the checksum last.
 * DecodeFirmwarePiece takes the same layout apart and stops at the first check that fails. Both
 * directions chain Crc32 over header and payload, and no state outlives a call.
 */
#include "sim/xr_firmware_image.h"

#include <algorithm>
#include <string_view>

#include "sim/cdb.h"
#include "sim/dds_media.h"

namespace sim {
namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // reflected IEEE 802.3
constexpr uint32_t kCrcAllOnes = 0xFFFFFFFF;
constexpr int kBitsPerByte = 8;
// The payload of generated images: a plain linear congruential sequence.
constexpr uint32_t kPayloadMultiplier = 1103515245;
constexpr uint32_t kPayloadIncrement = 12345;
constexpr int kPayloadShift = 16;

// Returns the text of a fixed field without its |pad| characters at the end.
std::string FieldText(std::span<const uint8_t> field, uint8_t pad) {
  size_t length = field.size();
  // Zeros go as well as |pad|, so a blank-padded field holding "91", a blank and a NUL reads as
  // "91". Padding inside the text stays, and a field of padding alone gives an empty string.
  while (length > 0 && (field[length - 1] == pad || field[length - 1] == 0)) {
    --length;
  }
  return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length));
}

void PutField(std::span<uint8_t> field, std::string_view text, uint8_t pad) {
  std::fill(field.begin(), field.end(), pad);
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

FirmwarePieceCheck Refuse(size_t fieldByte, std::string problem) {
  FirmwarePieceCheck check;
  check.FieldByte = static_cast<uint16_t>(fieldByte);
  check.Problem = std::move(problem);
  return check;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  // Undoes the inversion at the end of the previous call, so Crc32(b, Crc32(a)) equals one pass
  // over a followed by b. A start of 0 becomes all ones.
  crc = ~crc;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
    }
  }
  return crc ^ kCrcAllOnes;
}

std::vector<uint8_t> BuildFirmwarePiece(const FirmwarePieceHeader& header,
                                        std::span<const uint8_t> payload) {
  // The vector starts zeroed, which leaves the reserved bytes 22 and 23 at the 0 that
  // DecodeFirmwarePiece demands.
  std::vector<uint8_t> piece(kFirmwareHeaderLength + payload.size());
  const std::span<uint8_t> bytes(piece);
  std::copy(kFirmwareMagic.begin(), kFirmwareMagic.end(), piece.begin());
  piece[firmware_field::kVersion] = kFirmwareFormatVersion;
  piece[firmware_field::kGeneration] = header.Generation;
  piece[firmware_field::kIndex] = header.Index;
  piece[firmware_field::kCount] = header.Count;
  PutField(bytes.subspan(firmware_field::kProductCode, kFirmwareProductCodeLength),
           header.ProductCode, 0);
  PutField(bytes.subspan(firmware_field::kRevision, kFirmwareRevisionLength), header.Revision, ' ');
  PutBe32(bytes, firmware_field::kPayloadLength, static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), piece.begin() + kFirmwareHeaderLength);
  // Needs the other header fields in place, since it covers bytes 0..27 and then the payload. The
  // checksum's own four bytes are left out.
  const uint32_t crc = Crc32(payload, Crc32(bytes.first(firmware_field::kChecksum)));
  PutBe32(bytes, firmware_field::kChecksum, crc);
  return piece;
}

std::vector<std::vector<uint8_t>> BuildFirmwareImage(const FirmwareImageRequest& request) {
  // Must come before the division by Pieces below. The upper limit also keeps index and count
  // within their one-byte fields.
  if (request.Pieces == 0 || request.Pieces > kMaxFirmwarePieces) return {};
  if (request.Generation < kMinGeneration || request.Generation > kMaxGeneration) return {};
  if (request.ProductCode.size() > kFirmwareProductCodeLength ||
      request.Revision.size() > kFirmwareRevisionLength) {
    return {};
  }
  // Rounds up: 10 bytes in 4 pieces give 3 per piece, and the loop cuts payloads of 3, 3, 3 and 1.
  // With 2 bytes in 4 pieces the last two payloads are empty.
  const size_t perPiece = (request.PayloadBytes + request.Pieces - 1) / request.Pieces;
  if (perPiece > kMaxFirmwarePayload) return {};

  std::vector<std::vector<uint8_t>> pieces;
  // Runs on from piece to piece, so the payloads joined together form one sequence that depends
  // only on the seed.
  uint32_t state = request.Seed;
  size_t left = request.PayloadBytes;
  for (size_t index = 0; index < request.Pieces; ++index) {
    std::vector<uint8_t> payload(std::min(perPiece, left));
    for (uint8_t& byte : payload) {
      state = state * kPayloadMultiplier + kPayloadIncrement;
      // Seed 1 steps to 1103527590, whose bits 16..23 give the first byte, C6h. The lowest bits of
      // such a sequence repeat after short periods and are passed over.
      byte = static_cast<uint8_t>(state >> kPayloadShift);
    }
    left -= payload.size();
    FirmwarePieceHeader header;
    header.Generation = static_cast<uint8_t>(request.Generation);
    header.Index = static_cast<uint8_t>(index);
    header.Count = static_cast<uint8_t>(request.Pieces);
    header.ProductCode = request.ProductCode;
    header.Revision = request.Revision;
    pieces.push_back(BuildFirmwarePiece(header, payload));
  }
  return pieces;
}

FirmwarePieceCheck DecodeFirmwarePiece(std::span<const uint8_t> piece) {
  // The fixed-offset reads below rely on this, and so does the subtraction in the length check,
  // which would wrap for a shorter piece.
  if (piece.size() < kFirmwareHeaderLength) {
    return Refuse(0, "shorter than the 32-byte header");
  }
  if (!std::equal(kFirmwareMagic.begin(), kFirmwareMagic.end(), piece.begin())) {
    return Refuse(firmware_field::kMagic, "no XRFW magic");
  }
  if (piece[firmware_field::kVersion] != kFirmwareFormatVersion) {
    return Refuse(firmware_field::kVersion, "unknown format version");
  }
  FirmwarePieceHeader header;
  header.Generation = piece[firmware_field::kGeneration];
  header.Index = piece[firmware_field::kIndex];
  header.Count = piece[firmware_field::kCount];
  header.ProductCode =
      FieldText(piece.subspan(firmware_field::kProductCode, kFirmwareProductCodeLength), 0);
  header.Revision =
      FieldText(piece.subspan(firmware_field::kRevision, kFirmwareRevisionLength), ' ');
  header.PayloadLength = GetBe32(piece, firmware_field::kPayloadLength);
  if (header.Generation < kMinGeneration || header.Generation > kMaxGeneration) {
    return Refuse(firmware_field::kGeneration, "generation outside 1..4");
  }
  if (header.Count == 0 || header.Index >= header.Count) {
    return Refuse(firmware_field::kIndex, "piece index not below the piece count");
  }
  // FieldText leaves nothing of a field of blanks or NULs, so such a revision is refused here. An
  // empty product code passes.
  if (header.Revision.empty()) {
    return Refuse(firmware_field::kRevision, "no revision");
  }
  if (GetBe16(piece, firmware_field::kReserved) != 0) {
    return Refuse(firmware_field::kReserved, "reserved bytes not zero");
  }
  if (header.PayloadLength != piece.size() - kFirmwareHeaderLength) {
    return Refuse(firmware_field::kPayloadLength, "payload length does not match the piece");
  }
  const uint32_t crc =
      Crc32(piece.subspan(kFirmwareHeaderLength), Crc32(piece.first(firmware_field::kChecksum)));
  if (crc != GetBe32(piece, firmware_field::kChecksum)) {
    return Refuse(firmware_field::kChecksum, "checksum does not match");
  }
  FirmwarePieceCheck check;
  check.Valid = true;
  check.Header = std::move(header);
  return check;
}

}  // namespace sim
