// The string table of the resource library as the procedures see it.
#pragma once

#include <string>

#include "app/common/string_source.h"
#include "app/shell/resource_library.h"

namespace veltr {

class ResourceStrings final : public StringSource {
 public:
  std::string String(int id) const override { return Resources().String(id).toStdString(); }
};

}  // namespace veltr
