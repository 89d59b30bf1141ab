// veltr-tapelog FILE: prints what a saved tape log file holds (tapelog_tool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/tapelog/tapelog_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return veltr::RunTapelog(arguments, std::cout, std::cerr, VELTR_VERSION);
}
