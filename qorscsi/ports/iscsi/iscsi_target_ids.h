// The target ids of a portal's targets, kept by name: a target keeps its id
// across rescans and between the processes of the user, and the id of a
// target that has gone (restarting, removed) is not given to another while
// ids are left, so a command to it fails as a device gone and never reaches
// another target.
//
// Ids are 0 to kIscsiMaxTargets - 1. A name seen for the first time takes
// the lowest id that no name known for the portal has; when every id has a
// name, it takes the lowest id of a name the portal does not list now, and
// that name is forgotten.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qorscsi {

// Targets per portal: the port's one bus holds 32 target ids.
inline constexpr size_t kIscsiMaxTargets = 32;

// Names by id, as a portal's targets are known.
using TargetIdTable = std::map<uint8_t, std::string>;

// Gives the ids of |listed| (the names the portal lists now, each once) in
// |known|, adding the names seen for the first time. Returns the ids by
// name; a name beyond kIscsiMaxTargets listed names has none.
std::map<std::string, uint8_t> AssignTargetIds(TargetIdTable& known,
                                               const std::vector<std::string>& listed);

class IscsiTargetIds {
 public:
  virtual ~IscsiTargetIds() = default;
  // The ids of the targets |listed| for the portal at |portal| ("HOST:PORT").
  virtual std::map<std::string, uint8_t> Assign(const std::string& portal,
                                                const std::vector<std::string>& listed) = 0;
};

// Ids kept by this process alone.
class LocalTargetIds final : public IscsiTargetIds {
 public:
  std::map<std::string, uint8_t> Assign(const std::string& portal,
                                        const std::vector<std::string>& listed) override;

 private:
  std::map<std::string, TargetIdTable> portals_;
};

// Ids kept for every process of the user in a file per portal in |folder|
// (a folder of the user's alone), "ID NAME" a line, read and changed under
// the file's lock. Where the file cannot be used, this process's own ids.
class FileTargetIds final : public IscsiTargetIds {
 public:
  explicit FileTargetIds(std::string folder) : folder_(std::move(folder)) {}
  std::map<std::string, uint8_t> Assign(const std::string& portal,
                                        const std::vector<std::string>& listed) override;

  // The file of |portal|.
  [[nodiscard]] std::string PathOf(const std::string& portal) const;

 private:
  std::string folder_;
  LocalTargetIds fallback_;
};

}  // namespace qorscsi
