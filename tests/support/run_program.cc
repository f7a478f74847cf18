/*
 * Starts a program with posix_spawn, polls for its end and hands back its exit status and output.
 * The output goes to two files instead of pipes, so a child that writes a lot can't block while
 * the test only waits for its exit. The files are read after the child has been reaped.
 */
#include "run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "wait_until.h"

namespace vantrel::testing {

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    // An unset variable gets no entry, so the child finds it unset too, not empty.
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& dir,
                          std::chrono::milliseconds bound) {
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = env;
  std::vector<char*> argv, envp;
  // The pointers lead into argv_strings and env_strings, which must stay unchanged until
  // posix_spawn has returned.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  ProgramOutcome outcome;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << spawned;
    return outcome;
  }
  int wait_status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs, which keeps the poll going.
  if (!WaitUntil([&] { return ::waitpid(pid, &wait_status, WNOHANG) != 0; }, bound)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wait_status, 0);
    // The blocking waitpid after SIGKILL has reaped the child, so no zombie stays behind; status
    // remains -1 and the output is not read.
    ADD_FAILURE() << program << " did not end in time";
    return outcome;
  }
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  outcome.out = ReadWhole(out_path);
  outcome.err = ReadWhole(err_path);
  return outcome;
}

}  // namespace vantrel::testing
