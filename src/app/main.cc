// vantrel: watches Gitee Go pipelines from the system tray.
#include <iostream>
#include <string>
#include <vector>

#include "app/tray_program.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vantrel::RunMain(args, std::cout, std::cerr, {vantrel::ProgramModes()});
}
