#include "sim/tape_medium.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string_view>

#include "platform/trim.h"
#include "sim/text_values.h"

namespace sim {
namespace {

constexpr uint64_t kKibi = 1024;
constexpr char kItemSeparator = ',';
constexpr size_t kMaxEchoLength = 24;

struct SizeSuffix {
  char Letter;
  uint64_t Factor;
};
// Letters are lower-case because ParseByteCount lowers the last character before comparing.
constexpr std::array<SizeSuffix, 3> kSizeSuffixes{
    {{'k', kKibi}, {'m', kKibi* kKibi}, {'g', kKibi* kKibi* kKibi}}};

constexpr std::array<std::string_view, 3> kFilemarkWords{"filemark", "filemarks", "fm"};

bool IsFilemarkWord(std::string_view word) {
  return std::any_of(kFilemarkWords.begin(), kFilemarkWords.end(),
                     [&](std::string_view w) { return EqualsIgnoringCase(word, w); });
}

std::string EchoItem(std::string_view item) {
  if (item.size() <= kMaxEchoLength) return std::string(item);
  return std::string(item.substr(0, kMaxEchoLength)) + "...";
}

// Appends |run| to |runs|, merging it into an equal last run.
void AddRun(std::vector<RecordRun>& runs, const RecordRun& run) {
  if (run.Count == 0) return;
  // The payload is compared too, since a run has one payload id for all its blocks: blocks of
  // equal length but different bytes stay in separate runs.
  if (!runs.empty() && runs.back().Kind == run.Kind && runs.back().Length == run.Length &&
      runs.back().Payload == run.Payload) {
    runs.back().Count += run.Count;
    return;
  }
  runs.push_back(run);
}

// Reads one item of a content description.
bool ParseItem(std::string_view item, RecordRun* run, std::string* why) {
  uint64_t count = 1;
  std::string_view what = item;
  // The count's separator, past a hexadecimal prefix of the count.
  const bool hexCount = item.size() > 1 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
  const size_t times = item.find_first_of("xX*", hexCount ? 2 : 0);
  if (times != std::string_view::npos) {
    const std::string_view countText = platform::TrimWhiteSpace(item.substr(0, times));
    if (!ParseUnsigned(countText, kMaxRecordCount, &count) || count == 0) {
      *why = "invalid count in '" + EchoItem(item) + "': expected a number from 1 to " +
             std::to_string(kMaxRecordCount);
      return false;
    }
    what = platform::TrimWhiteSpace(item.substr(times + 1));
  }
  if (IsFilemarkWord(what)) {
    *run = RecordRun{RecordKind::kFilemark, 0, count};
    return true;
  }
  uint64_t length = 0;
  if (!ParseByteCount(what, kMaxBlockLength, &length) || length == 0) {
    *why = "invalid item '" + EchoItem(item) +
           "': expected LENGTH, COUNT x LENGTH or filemark, with a block length from 1 to " +
           std::to_string(kMaxBlockLength);
    return false;
  }
  *run = RecordRun{RecordKind::kData, static_cast<uint32_t>(length), count};
  return true;
}

}  // namespace

// Takes off one binary suffix, reads the rest as a number and multiplies. |value| is set only on
// success; a lone "K" fails because no digits remain.
bool ParseByteCount(std::string_view text, uint64_t max, uint64_t* value) {
  uint64_t factor = 1;
  if (!text.empty()) {
    const char last = LowerAscii(text.substr(text.size() - 1)).front();
    const bool isHex = text.size() > 2 && (text[1] == 'x' || text[1] == 'X');
    for (const SizeSuffix& suffix : kSizeSuffixes) {
      if (last == suffix.Letter && !isHex) {
        factor = suffix.Factor;
        text.remove_suffix(1);
      }
    }
  }
  uint64_t number = 0;
  // Dividing the limit instead of multiplying the number first rules out overflow. With a limit of
  // 16777215 and "K", at most 16383 passes: "16383K" gives 16776192 and "16384K" is refused.
  if (!ParseUnsigned(text, max / factor, &number)) return false;
  *value = number * factor;
  return true;
}

bool ParseTapeContent(std::string_view text, std::vector<RecordRun>* runs, std::string* why) {
  std::vector<RecordRun> parsed;
  uint64_t totalBytes = 0;
  std::string_view rest = text;
  while (true) {
    const size_t comma = rest.find(kItemSeparator);
    const std::string_view item = platform::TrimWhiteSpace(rest.substr(0, comma));
    if (item.empty()) {
      *why = "empty item: expected LENGTH, COUNT x LENGTH or filemark between commas";
      return false;
    }
    RecordRun run;
    if (!ParseItem(item, &run, why)) return false;
    // Equal neighbours merge into one run, which holds at most as many
    // records as one item may give; the data the whole tape holds must be
    // countable in 64 bits.
    if (!parsed.empty() && parsed.back().Kind == run.Kind && parsed.back().Length == run.Length &&
        parsed.back().Count + run.Count > kMaxRecordCount) {
      *why = "equal items in a row before '" + EchoItem(item) + "' give more than " +
             std::to_string(kMaxRecordCount) + " records";
      return false;
    }
    const uint64_t runBytes = uint64_t{run.Length} * run.Count;
    if (runBytes > std::numeric_limits<uint64_t>::max() - totalBytes) {
      *why = "the content up to '" + EchoItem(item) + "' holds more than " +
             std::to_string(std::numeric_limits<uint64_t>::max()) + " bytes";
      return false;
    }
    totalBytes += runBytes;
    AddRun(parsed, run);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  *runs = std::move(parsed);
  return true;
}

// Leaves out a count of 1, so 3000 blocks of 32768 bytes and one filemark give "3000 x 32768,
// filemark". Payload ids are not written.
std::string FormatTapeContent(std::span<const RecordRun> runs) {
  std::string text;
  for (const RecordRun& run : runs) {
    if (!text.empty()) text += ", ";
    if (run.Count != 1) text += std::to_string(run.Count) + " x ";
    text +=
        run.Kind == RecordKind::kFilemark ? std::string("filemark") : std::to_string(run.Length);
  }
  return text;
}

uint64_t ContentBytes(std::span<const RecordRun> runs) {
  uint64_t bytes = 0;
  for (const RecordRun& run : runs) {
    if (run.Kind == RecordKind::kData) bytes += uint64_t{run.Length} * run.Count;
  }
  return bytes;
}

void FillBlockPattern(uint64_t object, std::span<uint8_t> out) {
  constexpr uint64_t kObjectStride = 131;
  // Only the low eight bits count: object 2 gives 262, which becomes 6, so its block reads 6, 7, 8
  // and so on, wrapping after 255. As the stride is odd, 256 consecutive objects all start with
  // different bytes.
  const auto start = static_cast<uint8_t>(object * kObjectStride);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(start + i);
  }
}

// Rebuilds the runs through AddRun rather than taking the vector over, which drops empty runs and
// merges neighbours. Filemarks get length 0, which lets the moving methods add Length without
// looking at the kind.
TapeMedium::TapeMedium(std::vector<RecordRun> records) {
  for (const RecordRun& run : records) {
    // A description holds no bytes of its blocks.
    AddRun(runs_, RecordRun{run.Kind, run.Kind == RecordKind::kFilemark ? 0 : run.Length, run.Count,
                            kNoPayload});
  }
  recordedBytes_ = ContentBytes(runs_);
  for (const RecordRun& run : runs_) {
    recordedObjects_ += run.Count;
  }
}

void TapeMedium::Rewind() {
  SetPosition(0, 0);
}

// Walks the runs, keeping in |before| the objects ahead of the current one. With 3000 blocks, a
// filemark and 200 blocks, object 3000 lands on the filemark, 3201 is end of data and succeeds,
// and 3202 fails but also leaves the position there.
bool TapeMedium::Locate(uint64_t object) {
  uint64_t before = 0;
  for (size_t run = 0; run < runs_.size(); ++run) {
    if (object < before + runs_[run].Count) {
      SetPosition(run, object - before);
      return true;
    }
    before += runs_[run].Count;
  }
  SetPosition(runs_.size(), 0);
  return object == recordedObjects_;
}

TapeMedium::Item TapeMedium::ReadNext() {
  Item item;
  item.Object = object_;
  if (AtEndOfData()) return item;
  const RecordRun& run = runs_[run_];
  item.Kind = run.Kind == RecordKind::kFilemark ? ItemKind::kFilemark : ItemKind::kBlock;
  item.Length = run.Length;
  item.Payload = run.Payload;
  ++object_;
  bytes_ += run.Length;
  // Rolls over to the next run at once, keeping the offset below the count.
  if (++inRun_ == run.Count) {
    ++run_;
    inRun_ = 0;
  }
  return item;
}

TapeMedium::SpaceResult TapeMedium::SpaceBlocks(int64_t count) {
  // Adding 1 before negating keeps the lowest int64_t from overflowing: -3 becomes 2 + 1 = 3, and
  // the lowest value becomes 2^63.
  uint64_t left =
      count < 0 ? static_cast<uint64_t>(-(count + 1)) + 1 : static_cast<uint64_t>(count);
  const bool forward = count > 0;
  while (left > 0) {
    if (forward) {
      if (AtEndOfData()) return {SpaceStop::kEndOfData, left};
      // The filemark is crossed but not taken off |left|. On 5 blocks and a filemark, spacing 4
      // from object 3 crosses 2 blocks, then stops at object 6 with 2 left.
      if (runs_[run_].Kind == RecordKind::kFilemark) {
        Advance(1);
        return {SpaceStop::kFilemark, left};
      }
      const uint64_t step = std::min(left, runs_[run_].Count - inRun_);
      Advance(step);
      left -= step;
    } else {
      if (AtBeginning()) return {SpaceStop::kBeginning, left};
      if (RunBefore().Kind == RecordKind::kFilemark) {
        Retreat(1);
        return {SpaceStop::kFilemark, left};
      }
      const uint64_t step = std::min(left, BeforeInRun());
      Retreat(step);
      left -= step;
    }
  }
  return {};
}

// Steps over data runs whole and counts down only on filemarks. With 5 blocks and 2 filemarks,
// spacing 1 from the beginning moves 5, then 1, and ends between the filemarks.
TapeMedium::SpaceResult TapeMedium::SpaceFilemarks(int64_t count) {
  uint64_t left =
      count < 0 ? static_cast<uint64_t>(-(count + 1)) + 1 : static_cast<uint64_t>(count);
  const bool forward = count > 0;
  while (left > 0) {
    if (forward) {
      if (AtEndOfData()) return {SpaceStop::kEndOfData, left};
      const RecordRun& run = runs_[run_];
      const uint64_t available = run.Count - inRun_;
      const uint64_t step =
          run.Kind == RecordKind::kFilemark ? std::min(left, available) : available;
      if (run.Kind == RecordKind::kFilemark) left -= step;
      Advance(step);
    } else {
      if (AtBeginning()) return {SpaceStop::kBeginning, left};
      const RecordRun& run = RunBefore();
      const uint64_t available = BeforeInRun();
      const uint64_t step =
          run.Kind == RecordKind::kFilemark ? std::min(left, available) : available;
      if (run.Kind == RecordKind::kFilemark) left -= step;
      Retreat(step);
    }
  }
  return {};
}

void TapeMedium::Advance(uint64_t count) {
  const RecordRun& run = runs_[run_];
  object_ += count;
  bytes_ += uint64_t{run.Length} * count;
  inRun_ += count;
  if (inRun_ == run.Count) {
    ++run_;
    inRun_ = 0;
  }
}

void TapeMedium::Retreat(uint64_t count) {
  // At the start of a run the records to cross belong to the run before, so the position is first
  // restated as that run's end. The offset then equals the count until the subtraction below, so
  // |count| must be at least 1.
  if (inRun_ == 0) {
    --run_;
    inRun_ = runs_[run_].Count;
  }
  const RecordRun& run = runs_[run_];
  object_ -= count;
  bytes_ -= uint64_t{run.Length} * count;
  inRun_ -= count;
}

const RecordRun& TapeMedium::RunBefore() const {
  // Must not be called at the beginning, where there is no earlier run to index; the space methods
  // test AtBeginning first.
  return inRun_ == 0 ? runs_[run_ - 1] : runs_[run_];
}

uint64_t TapeMedium::BeforeInRun() const {
  return inRun_ == 0 ? runs_[run_ - 1].Count : inRun_;
}

void TapeMedium::Append(RecordKind kind, uint32_t length, uint64_t count) {
  CutAtPosition();
  AddRecords(kind, length, count, kNoPayload);
}

void TapeMedium::AppendBlock(std::span<const uint8_t> data) {
  // The cut comes before StorePayload because at the beginning of the tape it clears the stored
  // contents, and would take the new block's bytes with them.
  CutAtPosition();
  AddRecords(RecordKind::kData, static_cast<uint32_t>(data.size()), 1, StorePayload(data));
}

void TapeMedium::CutAtPosition() {
  if (run_ < runs_.size()) {
    runs_[run_].Count = inRun_;
    runs_.resize(inRun_ == 0 ? run_ : run_ + 1);
  }
  if (runs_.empty()) {
    payloads_.clear();
    payloadsByHash_.clear();
    lastWhole_ = kNoPayload;
    payloadBytes_ = 0;
  }
}

void TapeMedium::AddRecords(RecordKind kind, uint32_t length, uint64_t count, PayloadId payload) {
  AddRun(runs_, RecordRun{kind, kind == RecordKind::kFilemark ? 0 : length, count, payload});
  object_ += count;
  if (kind == RecordKind::kData) bytes_ += uint64_t{length} * count;
  // The position goes to end of data even if AddRun merged the records into the last run, and the
  // totals before it become the totals of the tape.
  run_ = runs_.size();
  inRun_ = 0;
  recordedBytes_ = bytes_;
  recordedObjects_ = object_;
}

PayloadId TapeMedium::StorePayload(std::span<const uint8_t> data) {
  // A pass writes the same block again and again: try the newest first.
  if (!payloads_.empty() && Holds(payloads_.back(), data)) {
    return static_cast<PayloadId>(payloads_.size());
  }
  const size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  const auto [first, last] = payloadsByHash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (Holds(payloads_[it->second - 1], data)) return it->second;
  }
  std::optional<StoredPayload> stored = Difference(lastWhole_, data);
  const bool whole = !stored.has_value();
  if (whole) {
    stored = StoredPayload{kNoPayload,
                           static_cast<uint32_t>(data.size()),
                           std::vector<uint8_t>(data.begin(), data.end()),
                           {}};
  }
  payloadBytes_ += stored->Bytes.size();
  payloads_.push_back(std::move(*stored));
  const auto id = static_cast<PayloadId>(payloads_.size());
  if (whole) lastWhole_ = id;
  payloadsByHash_.emplace(hash, id);
  return id;
}

bool TapeMedium::Holds(const StoredPayload& stored, std::span<const uint8_t> data) const {
  if (stored.Length != data.size()) return false;
  if (stored.Base == kNoPayload) {
    return std::equal(stored.Bytes.begin(), stored.Bytes.end(), data.begin());
  }
  const std::vector<uint8_t>& base = payloads_[stored.Base - 1].Bytes;
  size_t at = 0;
  auto replaced = stored.Bytes.begin();
  for (const Span& span : stored.Spans) {
    if (!std::equal(base.begin() + static_cast<std::ptrdiff_t>(at),
                    base.begin() + static_cast<std::ptrdiff_t>(span.Offset),
                    data.begin() + static_cast<std::ptrdiff_t>(at))) {
      return false;
    }
    if (!std::equal(replaced, replaced + span.Length,
                    data.begin() + static_cast<std::ptrdiff_t>(span.Offset))) {
      return false;
    }
    replaced += span.Length;
    at = size_t{span.Offset} + span.Length;
  }
  return std::equal(base.begin() + static_cast<std::ptrdiff_t>(at), base.end(),
                    data.begin() + static_cast<std::ptrdiff_t>(at));
}

std::optional<TapeMedium::StoredPayload> TapeMedium::Difference(
    PayloadId base, std::span<const uint8_t> data) const {
  // Spans closer than this are one span; a content that differs in more
  // than a sixteenth of its bytes is stored whole.
  constexpr size_t kJoinGap = 8;
  constexpr size_t kWholeFraction = 16;
  if (base == kNoPayload) return std::nullopt;
  const std::vector<uint8_t>& from = payloads_[base - 1].Bytes;
  if (from.size() != data.size()) return std::nullopt;
  const size_t limit = data.size() / kWholeFraction;
  StoredPayload stored{base, static_cast<uint32_t>(data.size()), {}, {}};
  size_t at = 0;
  while (true) {
    const auto [differs, unused] =
        std::mismatch(from.begin() + static_cast<std::ptrdiff_t>(at), from.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(at));
    static_cast<void>(unused);
    if (differs == from.end()) break;
    const auto start = static_cast<size_t>(differs - from.begin());
    // The span ends where kJoinGap equal bytes (or the end) follow.
    size_t end = start + 1;
    size_t equal = 0;
    for (size_t i = end; i < data.size() && equal < kJoinGap; ++i) {
      if (from[i] == data[i]) {
        ++equal;
      } else {
        equal = 0;
        end = i + 1;
      }
    }
    if (stored.Bytes.size() + (end - start) > limit) return std::nullopt;
    stored.Spans.push_back(Span{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
    stored.Bytes.insert(stored.Bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                        data.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return stored;
}

size_t TapeMedium::CopyPayload(PayloadId payload, std::span<uint8_t> out) const {
  if (payload == kNoPayload || payload > payloads_.size()) return 0;
  const StoredPayload& stored = payloads_[payload - 1];
  const size_t copied = std::min<size_t>(stored.Length, out.size());
  if (stored.Base == kNoPayload) {
    std::copy_n(stored.Bytes.begin(), copied, out.begin());
    return copied;
  }
  std::copy_n(payloads_[stored.Base - 1].Bytes.begin(), copied, out.begin());
  auto replaced = stored.Bytes.begin();
  for (const Span& span : stored.Spans) {
    for (uint32_t i = 0; i < span.Length && span.Offset + i < copied; ++i) {
      out[span.Offset + i] = replaced[i];
    }
    replaced += span.Length;
  }
  return copied;
}

std::vector<uint8_t> TapeMedium::PayloadBytes(PayloadId payload) const {
  if (payload == kNoPayload || payload > payloads_.size()) return {};
  std::vector<uint8_t> bytes(payloads_[payload - 1].Length);
  CopyPayload(payload, bytes);
  return bytes;
}

// Recounts from the first run instead of adjusting the old totals, so the result does not depend
// on where the position was.
void TapeMedium::SetPosition(size_t run, uint64_t inRun) {
  object_ = 0;
  bytes_ = 0;
  for (size_t i = 0; i < run && i < runs_.size(); ++i) {
    object_ += runs_[i].Count;
    if (runs_[i].Kind == RecordKind::kData) bytes_ += uint64_t{runs_[i].Length} * runs_[i].Count;
  }
  run_ = std::min(run, runs_.size());
  inRun_ = run_ < runs_.size() ? inRun : 0;
  if (run_ < runs_.size()) {
    object_ += inRun_;
    bytes_ += uint64_t{runs_[run_].Length} * inRun_;
  }
}

}  // namespace sim
