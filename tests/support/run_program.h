// Running a built program from a test, as a user would: arguments, exactly the environment given,
// its standard output and error captured.
#ifndef VANTREL_TESTS_SUPPORT_RUN_PROGRAM_H_
#define VANTREL_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::testing {

struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when it did not exit normally or could not start
  std::string out;
  std::string err;
};

// The sanitizers' options and TZ of this process, as NAME=value entries, for a child's environment.
std::vector<std::string> SanitizerEnvironment();

// Runs program with args and exactly the environment env, its standard streams sent to files in
// the folder dir. Waits at most `bound`; a program still running then is killed and the test
// fails.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& dir,
                          std::chrono::milliseconds bound = std::chrono::minutes(1));

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_RUN_PROGRAM_H_
