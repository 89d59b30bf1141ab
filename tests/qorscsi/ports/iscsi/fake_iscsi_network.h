// An iSCSI network played by the test: targets with LUNs that answer REPORT
// LUNS and INQUIRY, and every other command from a script, so that a test can
// lose connections, time out, reset or refuse logins at will.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qorscsi/ports/iscsi/iscsi_network.h"

namespace veltr_test {

struct FakeLun {
  uint16_t Address = 0;  // as REPORT LUNS lists it
  std::array<uint8_t, 36> Inquiry{};
};

// Standard INQUIRY data of a device of |type| named |product|.
inline std::array<uint8_t, 36> InquiryOf(uint8_t type, const std::string& product) {
  std::array<uint8_t, 36> data{};
  data[0] = type;
  data[4] = 31;
  std::memcpy(&data[8], "VENDOR  ", 8);
  std::memset(&data[16], ' ', 16);
  std::memcpy(&data[16], product.data(), std::min<size_t>(product.size(), 16));
  std::memcpy(&data[32], "0001", 4);
  return data;
}

// A command as the network saw it.
struct SeenCommand {
  std::string Target;
  uint16_t Lun = 0;
  std::vector<uint8_t> Cdb;
  qorscsi::IscsiDirection Direction = qorscsi::IscsiDirection::kNone;
  uint32_t DataLength = 0;
  uint32_t TimeoutSeconds = 0;
};

class FakeIscsiNetwork : public qorscsi::IscsiNetwork {
 public:
  std::vector<std::string> listed;                   // what SendTargets lists, in this order
  std::map<std::string, std::vector<FakeLun>> luns;  // by target
  int discoverError = 0;
  std::string discoverReason = "connection refused";
  std::deque<int> loginErrors;  // each login takes the next (0 = success); success once empty
  std::string loginReason = "authentication failure";
  // Answers to commands other than REPORT LUNS and INQUIRY, in order; GOOD
  // once empty. A result that is not kCompleted ends the session, as the real
  // network does.
  std::deque<qorscsi::IscsiResult> answers;
  std::vector<uint8_t> senseToGive;  // copied for CHECK CONDITION answers

  int discoveries = 0;
  std::vector<qorscsi::IscsiLogin> logins;     // every login tried
  std::vector<SeenCommand> commands;           // every command sent
  std::map<std::string, bool> closedByTarget;  // the target closed the idle connection

  int Discover(const qorscsi::IscsiLogin& login, std::vector<std::string>* targets,
               std::string* reason) override {
    ++discoveries;
    logins.push_back(login);
    if (discoverError != 0) {
      *reason = discoverReason;
      return discoverError;
    }
    *targets = listed;
    return 0;
  }

  int Login(const qorscsi::IscsiLogin& login, std::unique_ptr<qorscsi::IscsiSession>* session,
            std::string* reason) override {
    logins.push_back(login);
    int error = 0;
    if (!loginErrors.empty()) {
      error = loginErrors.front();
      loginErrors.pop_front();
    }
    if (error != 0) {
      *reason = loginReason;
      return error;
    }
    closedByTarget[login.Target] = false;
    *session = std::make_unique<Session>(*this, login.Target);
    return 0;
  }

  [[nodiscard]] size_t SessionLogins() const {
    size_t count = 0;
    for (const qorscsi::IscsiLogin& login : logins)
      count += login.Target.empty() ? 0 : 1;
    return count;
  }

 private:
  class Session : public qorscsi::IscsiSession {
   public:
    Session(FakeIscsiNetwork& network, std::string target)
        : network_(network), target_(std::move(target)) {}
    qorscsi::IscsiResult Execute(const qorscsi::IscsiCommand& command) override {
      qorscsi::IscsiResult result = network_.Answer(target_, command);
      if (result.Outcome != qorscsi::IscsiOutcome::kCompleted &&
          result.Outcome != qorscsi::IscsiOutcome::kFailed) {
        usable_ = false;
      }
      return result;
    }
    bool Usable() override { return usable_ && !network_.closedByTarget[target_]; }

   private:
    FakeIscsiNetwork& network_;
    std::string target_;
    bool usable_ = true;
  };

  qorscsi::IscsiResult Answer(const std::string& target, const qorscsi::IscsiCommand& command) {
    commands.push_back(SeenCommand{
        target, command.Lun, std::vector<uint8_t>(command.Cdb, command.Cdb + command.CdbLength),
        command.Direction, command.DataLength, command.TimeoutSeconds});
    qorscsi::IscsiResult result;
    result.Outcome = qorscsi::IscsiOutcome::kCompleted;
    const std::vector<FakeLun>& targetLuns = luns[target];
    if (command.Cdb[0] == 0xA0) {  // REPORT LUNS
      std::vector<uint8_t> list(8 + targetLuns.size() * 8);
      list[3] = static_cast<uint8_t>(targetLuns.size() * 8);
      for (size_t i = 0; i < targetLuns.size(); ++i) {
        list[8 + i * 8] = static_cast<uint8_t>(targetLuns[i].Address >> 8);
        list[9 + i * 8] = static_cast<uint8_t>(targetLuns[i].Address);
      }
      std::memcpy(command.Data, list.data(), std::min<size_t>(list.size(), command.DataLength));
      return result;
    }
    if (command.Cdb[0] == 0x12) {  // INQUIRY
      for (const FakeLun& lun : targetLuns) {
        if (lun.Address == command.Lun) {
          std::memcpy(command.Data, lun.Inquiry.data(),
                      std::min<size_t>(lun.Inquiry.size(), command.DataLength));
          return result;
        }
      }
      std::array<uint8_t, 36> none{};
      none[0] = 0x7F;  // qualifier 3: no device here
      std::memcpy(command.Data, none.data(), std::min<size_t>(none.size(), command.DataLength));
      return result;
    }
    if (!answers.empty()) {
      result = answers.front();
      answers.pop_front();
    }
    if (result.Outcome == qorscsi::IscsiOutcome::kCompleted && result.Status == 2) {
      const size_t length = std::min<size_t>(senseToGive.size(), command.SenseCapacity);
      std::memcpy(command.Sense, senseToGive.data(), length);
      result.SenseLength = static_cast<uint8_t>(length);
    }
    return result;
  }
};

}  // namespace veltr_test
