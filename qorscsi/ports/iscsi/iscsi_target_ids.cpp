#include "qorscsi/ports/iscsi/iscsi_target_ids.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/user_folder.h"

namespace qorscsi {
namespace {

constexpr size_t kTableLimit = 64 * 1024;
// iSCSI names are at most 223 bytes; a line longer than a name can be is
// not one of ours.
constexpr size_t kMaxNameLength = 223;

// The table in |text|; lines that are not "ID NAME" with an id in range and
// a name not seen before are passed over.
TargetIdTable ParseTable(const std::string& text) {
  TargetIdTable table;
  std::set<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space + 1 >= line.size()) continue;
    unsigned id = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + space, id);
    const std::string name = line.substr(space + 1);
    if (error != std::errc() || end != line.data() + space || id >= kIscsiMaxTargets ||
        name.size() > kMaxNameLength || names.count(name) != 0 || table.count(id) != 0) {
      continue;
    }
    names.insert(name);
    table.emplace(static_cast<uint8_t>(id), name);
  }
  return table;
}

std::string TableText(const TargetIdTable& table) {
  std::string text;
  for (const auto& [id, name] : table)
    text += std::to_string(id) + " " + name + "\n";
  return text;
}

}  // namespace

std::map<std::string, uint8_t> AssignTargetIds(TargetIdTable& known,
                                               const std::vector<std::string>& listed) {
  std::map<std::string, uint8_t> ids;
  for (const auto& [id, name] : known)
    ids.emplace(name, id);
  const std::set<std::string> now(listed.begin(), listed.end());
  std::vector<std::string> fresh;
  for (const std::string& name : now) {
    if (ids.count(name) == 0) fresh.push_back(name);
  }
  for (const std::string& name : fresh) {  // in name order
    int free = -1;
    for (size_t id = 0; id < kIscsiMaxTargets && free < 0; ++id) {
      if (known.count(static_cast<uint8_t>(id)) == 0) free = static_cast<int>(id);
    }
    for (auto entry = known.begin(); free < 0 && entry != known.end(); ++entry) {
      if (now.count(entry->second) == 0) {
        free = entry->first;
        ids.erase(entry->second);
      }
    }
    if (free < 0) continue;  // more names listed than ids
    known[static_cast<uint8_t>(free)] = name;
    ids[name] = static_cast<uint8_t>(free);
  }
  std::map<std::string, uint8_t> result;
  for (const std::string& name : now) {
    if (const auto id = ids.find(name); id != ids.end()) result.emplace(name, id->second);
  }
  return result;
}

std::map<std::string, uint8_t> LocalTargetIds::Assign(const std::string& portal,
                                                      const std::vector<std::string>& listed) {
  return AssignTargetIds(portals_[portal], listed);
}

std::string FileTargetIds::PathOf(const std::string& portal) const {
  return folder_ + "/" + platform::FileNameFor("iscsi-targets", portal);
}

std::map<std::string, uint8_t> FileTargetIds::Assign(const std::string& portal,
                                                     const std::vector<std::string>& listed) {
  platform::LockedFile file;
  if (folder_.empty() || file.TakeAlone(PathOf(portal), true) != 0) {
    return fallback_.Assign(portal, listed);
  }
  TargetIdTable table = ParseTable(file.Read(kTableLimit));
  const std::string before = TableText(table);
  std::map<std::string, uint8_t> ids = AssignTargetIds(table, listed);
  if (const std::string after = TableText(table); after != before) (void)file.Write(after);
  file.Close();  // the table stays for the next process
  return ids;
}

}  // namespace qorscsi
