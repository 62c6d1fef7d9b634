// zorreg: the registry tool (query, add, delete, import, export on the registry store).
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_parameters.h"
#include "platform/terminal.h"
#include "reg_command.h"

int main(int argc, char** argv) {
  zor::UseUtf8Console();
  const std::vector<std::string> args = zor::ProgramArguments(argc, argv);
  return zor::RunRegCommand(args, std::cin, std::cout, std::cerr);
}
