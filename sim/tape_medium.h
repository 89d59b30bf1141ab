// The recorded content of a tape and the position on it: a sequence of
// records (data blocks with a length, filemarks) ending in end of data,
// stored as runs of equal records so that gigabytes of equal blocks take a
// few bytes. A block written by a host keeps its bytes: each distinct content
// is stored once on the tape and the blocks refer to it, so a pass of equal
// blocks stays small. Blocks described by a scenario keep no bytes; reads of
// them are filled with a cheap deterministic pattern of their position.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

enum class RecordKind : uint8_t { kData, kFilemark };

// The content of a stored block: 0 for none (the block reads as the pattern
// of its position), else the number of its bytes on the tape.
using PayloadId = uint32_t;
inline constexpr PayloadId kNoPayload = 0;

// |Count| equal records one after the other; Length is 0 for filemarks.
struct RecordRun {
  RecordKind Kind = RecordKind::kData;
  uint32_t Length = 0;
  uint64_t Count = 0;
  PayloadId Payload = kNoPayload;  // what each block of the run holds
  friend bool operator==(const RecordRun&, const RecordRun&) = default;
};

// The longest block READ (6) and WRITE (6) can move: 24 bits of length.
inline constexpr uint32_t kMaxBlockLength = 0xFFFFFF;
// The most records one item of a content description may give.
inline constexpr uint64_t kMaxRecordCount = uint64_t{1} << 40;

// Reads a size such as "32768", "0x8000", "32K", "64M" or "20G" (K, M and G
// are binary: 1024, 1024^2, 1024^3) no greater than |max|. Returns false when
// |text| is not such a size.
[[nodiscard]] bool ParseByteCount(std::string_view text, uint64_t max, uint64_t* value);

// Reads a content description: items separated by commas, each "LENGTH"
// (one block), "COUNT x LENGTH" (COUNT blocks), "filemark" or
// "COUNT x filemark(s)"; for example "3000 x 32768, filemark, 200 x 64K".
// Equal neighbours are merged into one run. Returns false with the reason in
// |why| when the text is not such a description, when equal neighbours
// together give more than kMaxRecordCount records, or when the data bytes
// of the whole description do not fit 64 bits.
[[nodiscard]] bool ParseTapeContent(std::string_view text, std::vector<RecordRun>* runs,
                                    std::string* why);

// Returns |runs| as a content description that ParseTapeContent reads back.
[[nodiscard]] std::string FormatTapeContent(std::span<const RecordRun> runs);

// Returns the data bytes |runs| hold.
[[nodiscard]] uint64_t ContentBytes(std::span<const RecordRun> runs);

// Fills |out| with the pattern of the block that is logical object |object|.
void FillBlockPattern(uint64_t object, std::span<uint8_t> out);

class TapeMedium {
 public:
  // What lies at the position.
  enum class ItemKind : uint8_t { kBlock, kFilemark, kEndOfData };
  struct Item {
    ItemKind Kind = ItemKind::kEndOfData;
    uint32_t Length = 0;  // of a block
    uint64_t Object = 0;  // its logical object number
    PayloadId Payload = kNoPayload;
  };

  // An empty tape positioned at its beginning.
  TapeMedium() = default;
  // A tape holding |records| (runs of count 0 are dropped, equal neighbours
  // merged), positioned at its beginning.
  explicit TapeMedium(std::vector<RecordRun> records);

  // Returns the recorded runs.
  [[nodiscard]] const std::vector<RecordRun>& Records() const { return runs_; }
  // Returns the logical object number of the position: the blocks and
  // filemarks before it.
  [[nodiscard]] uint64_t Object() const { return object_; }
  // Returns the data bytes before the position.
  [[nodiscard]] uint64_t BytesBefore() const { return bytes_; }
  // Returns the data bytes recorded on the tape.
  [[nodiscard]] uint64_t RecordedBytes() const { return recordedBytes_; }
  // Returns how many logical objects are recorded.
  [[nodiscard]] uint64_t RecordedObjects() const { return recordedObjects_; }
  // Returns whether the position is the beginning of the tape.
  [[nodiscard]] bool AtBeginning() const { return object_ == 0; }
  // Returns whether the position is the end of data.
  [[nodiscard]] bool AtEndOfData() const { return run_ == runs_.size(); }

  // Moves to the beginning of the tape.
  void Rewind();
  // Moves to logical object |object|; returns false, positioned at end of
  // data, when the recorded objects end before it.
  [[nodiscard]] bool Locate(uint64_t object);
  // Returns what is at the position and moves past it (a block or a
  // filemark); at end of data nothing moves.
  Item ReadNext();

  // Why a space stopped.
  enum class SpaceStop : uint8_t {
    kDone,       // all of it was spaced over
    kFilemark,   // a filemark came first (spacing blocks)
    kEndOfData,  // end of data came first (forward)
    kBeginning,  // the beginning of the tape came first (backward)
  };
  struct SpaceResult {
    SpaceStop Stop = SpaceStop::kDone;
    uint64_t Left = 0;  // what was not spaced over
  };
  // Spaces over |count| blocks, forward when positive, backward when
  // negative. A filemark stops it: forward the position is after the
  // filemark, backward before it.
  [[nodiscard]] SpaceResult SpaceBlocks(int64_t count);
  // Spaces over |count| filemarks, forward when positive (the position ends
  // after the last one), backward when negative (before the last one).
  [[nodiscard]] SpaceResult SpaceFilemarks(int64_t count);
  // Records |count| records of |kind| (blocks of |length| bytes) at the
  // position; whatever followed the position is gone and the position is the
  // new end of data.
  void Append(RecordKind kind, uint32_t length, uint64_t count);
  // Records one block of |data|'s bytes at the position, as Append does,
  // and keeps its bytes.
  void AppendBlock(std::span<const uint8_t> data);
  // Returns the bytes of |payload| (empty for kNoPayload or one the tape
  // does not hold).
  [[nodiscard]] std::span<const uint8_t> PayloadBytes(PayloadId payload) const;
  // Returns how many distinct block contents the tape keeps, and their bytes.
  [[nodiscard]] size_t StoredPayloads() const { return payloads_.size(); }
  [[nodiscard]] uint64_t StoredPayloadBytes() const { return payloadBytes_; }

 private:
  // Sets the position to run |run|, record |inRun| of it, and recounts the
  // objects and bytes before it.
  void SetPosition(size_t run, uint64_t inRun);
  // Moves |count| records forward within the run at the position (at most
  // to its end).
  void Advance(uint64_t count);
  // Moves |count| records backward within the run before the position
  // (at most to its start); the position must not be the beginning.
  void Retreat(uint64_t count);
  // Returns the run whose records lie just before the position.
  [[nodiscard]] const RecordRun& RunBefore() const;
  // Records of that run before the position.
  [[nodiscard]] uint64_t BeforeInRun() const;
  // Cuts the tape at the position (what follows is gone); with nothing left
  // before it, the stored contents go too.
  void CutAtPosition();
  // Returns the id of |data| among the stored contents, storing it first
  // when the tape does not hold it yet.
  PayloadId StorePayload(std::span<const uint8_t> data);
  void AddRecords(RecordKind kind, uint32_t length, uint64_t count, PayloadId payload);

  std::vector<RecordRun> runs_;
  size_t run_ = 0;       // the run at the position; runs_.size() at end of data
  uint64_t inRun_ = 0;   // records of that run before the position
  uint64_t object_ = 0;  // logical objects before the position
  uint64_t bytes_ = 0;   // data bytes before the position
  uint64_t recordedBytes_ = 0;
  uint64_t recordedObjects_ = 0;
  // The distinct contents of written blocks (id - 1), found by their hash.
  std::vector<std::vector<uint8_t>> payloads_;
  std::unordered_multimap<size_t, PayloadId> payloadsByHash_;
  uint64_t payloadBytes_ = 0;
};

}  // namespace sim
