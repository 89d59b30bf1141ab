/*
 * Turns a stream of bytes into the answers of emulated devices, and real results back into such a
 * stream. The devices a factory makes keep no answers of their own: they share one script, which
 * uses up its input in the order commands arrive at any of them. EncodeAnswer writes the layout
 * that Answer reads, so the two must change together.
 */
#include "fuzz/support/answer_device.h"

#include <algorithm>

namespace veltr_fuzz {
namespace {

// The range check below needs this to be the highest host error, with the values running from 1
// without gaps.
constexpr uint8_t kLastHostError = static_cast<uint8_t>(sim::HostError::kDataOverrun);

class AnswerDevice final : public sim::ScsiDevice {
 public:
  explicit AnswerDevice(AnswerScript& script) : script_(script) {}
  void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
    script_.Answer(request, result);
  }
  std::array<uint8_t, 36> StandardInquiry() const override { return script_.inquiry; }

 private:
  AnswerScript& script_;
};

}  // namespace

void AnswerScript::Answer(const sim::CommandRequest& request, sim::CommandResult& result) {
  result = sim::CommandResult{};
  seen.push_back(SeenCommand{request.Cdb.empty() ? uint8_t{0} : request.Cdb[0], request.Direction,
                             request.Data.size()});
  // Each data-in command gets the fixed data from its first byte; other commands fall through to
  // the empty input and end with the cleared result.
  if (fixed_.has_value() && request.Direction == sim::DataDirection::kIn) {
    result.Transferred = std::min(fixed_->size(), request.Data.size());
    std::copy_n(fixed_->begin(), result.Transferred, request.Data.begin());
    return;
  }
  if (input_ == nullptr || input_->Empty()) return;
  const uint8_t host = input_->Byte();
  result.Status = input_->Byte();
  const uint8_t senseLength = input_->Byte();
  const uint16_t dataLength = input_->Be16();
  // Taken before the host error is looked at, so a failed command still uses up its whole answer
  // and the next one starts at its own header.
  const std::span<const uint8_t> sense = input_->Bytes(senseLength);
  const std::span<const uint8_t> data = input_->Bytes(dataLength);
  if (host != 0 && host <= kLastHostError) {
    result.Host = static_cast<sim::HostError>(host);
    seen.back().Good = false;
    return;
  }
  seen.back().Good = result.Status == sim::kStatusGood;
  result.SenseLength = std::min(sense.size(), result.Sense.size());
  std::copy_n(sense.begin(), result.SenseLength, result.Sense.begin());
  if (request.Direction == sim::DataDirection::kIn) {
    result.Transferred = std::min(data.size(), request.Data.size());
    std::copy_n(data.begin(), result.Transferred, request.Data.begin());
  }
}

sim::DeviceFactory AnswerScript::Factory() {
  return [this](const sim::DeviceConfig&, platform::Clock&) {
    return std::make_unique<AnswerDevice>(*this);
  };
}

std::vector<uint8_t> EncodeAnswer(const sim::CommandResult& result, std::span<const uint8_t> data) {
  const size_t senseLength = std::min(result.SenseLength, result.Sense.size());
  // The length field has two bytes, so 70000 bytes of data are cut to 65535.
  const size_t dataLength = std::min<size_t>(data.size(), UINT16_MAX);
  std::vector<uint8_t> answer = {
      static_cast<uint8_t>(result.Host), result.Status, static_cast<uint8_t>(senseLength),
      static_cast<uint8_t>(dataLength >> 8), static_cast<uint8_t>(dataLength)};
  answer.insert(answer.end(), result.Sense.begin(),
                result.Sense.begin() + static_cast<std::ptrdiff_t>(senseLength));
  answer.insert(answer.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(dataLength));
  return answer;
}

}  // namespace veltr_fuzz
