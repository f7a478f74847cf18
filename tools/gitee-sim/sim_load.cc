// A load loop with the program's own client: THREADS threads ask for the latest build of one
// pipeline as fast as they are answered, for SECONDS seconds, over kept-alive connections.
//
//   gitee-sim-load URL TOKEN OWNER REPO FILE REF SECONDS THREADS
//
// Prints the answered requests per second and the failed ones.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "giteego/client.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: gitee-sim-load URL TOKEN OWNER REPO FILE REF SECONDS THREADS\n");
    return 2;
  }
  const std::string url = argv[1];
  const std::string owner = argv[3], repo = argv[4], file = argv[5], ref = argv[6];
  const double seconds = std::atof(argv[7]);
  const int threads = std::atoi(argv[8]);
  if (seconds <= 0 || threads <= 0) {
    std::fprintf(stderr, "gitee-sim-load: SECONDS and THREADS must be positive\n");
    return 2;
  }
  const auto client = vantrel::giteego::NewClient(argv[2], url, url + "/api/v5");
  std::atomic<long long> answered{0}, failed{0};
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      const vantrel::Context ctx = vantrel::Context::Background();
      while (std::chrono::steady_clock::now() < until) {
        if (client.GetLastBuild(ctx, owner, repo, file, ref).ok()) {
          ++answered;
        } else {
          ++failed;
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld requests in %.1f s with %d threads: %.0f requests/s; %lld failed\n",
              answered.load(), elapsed, threads, static_cast<double>(answered.load()) / elapsed,
              failed.load());
  return failed.load() == 0 ? 0 : 1;
}
