// Linked into every test program that loads the real libqorscsi: the process
// gives its shared tables a name of its own before anything loads the
// library, so that it meets neither a running program nor another test
// process of the same user. Programs it starts (the program itself,
// qorscsi-list) inherit the name and share the test's tables.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "qorscsi/srb.h"

namespace {

const bool kOwnTables = [] {
  const std::string name = "test" + std::to_string(::getpid());
  return ::setenv(qorscsi::kTestTablesVariable, name.c_str(), 1) == 0;
}();

}  // namespace
