// zorrelease: keys, signing and checking of signed release folders.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_parameters.h"
#include "platform/terminal.h"
#include "server/release_command.h"

int main(int argc, char** argv) {
  zor::UseUtf8Console();
  const std::vector<std::string> args = zor::ProgramArguments(argc, argv);
  return zor::RunReleaseCommand(args, std::cout, std::cerr, std::chrono::system_clock::now());
}
