// Start-up and liveness figures:
//  - StartupToFirstHealth: wall time from spawning `nuvra serve` on an empty data folder to
//    the first 200 from /api/health (goal: under 100 ms).
//  - HealthLatency8Clients: /api/health latency with 8 concurrent keep-alive clients against
//    the in-process server (goal: p99 under 1 ms); reports p50/p99 in microseconds.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/process_arguments.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

// Measures the server from outside and from inside. The start-up benchmark spawns the real binary
// on a free loopback port, polls it until it answers, then stops and reaps it before its data
// folder goes away. The latency benchmark keeps one in-process server for all its iterations and
// merges the samples its client threads collect separately.
extern char** environ;

namespace {

using namespace std::chrono;
using nuvra::testing::CStringList;
using nuvra::testing::TempDir;

// NUVRA_BIN wins if set; otherwise the binary is expected beside this executable, so
// /build/bench_health leads to /build/nuvra. readlink adds no terminating zero, hence the explicit
// length, and a failed call leaves just the relative name nuvra.
std::string nuvra_binary() {
  if (const char* configured = std::getenv("NUVRA_BIN")) return configured;
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return (std::filesystem::path(std::string(self, length > 0 ? length : 0)).parent_path() / "nuvra").string();
}

// Binding to port 0 makes the kernel choose, and getsockname writes the chosen port back into
// address. The socket is closed before returning so that the child can bind the same port.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

void BM_StartupToFirstHealth(benchmark::State& state) {
  std::string binary = nuvra_binary();
  for (auto _ : state) {
    // A new folder per iteration, so every start-up measured begins without data from the one
    // before.
    TempDir data;
    int port = free_port();
    std::string port_text = std::to_string(port);
    CStringList environment(nuvra::testing::environment_entries(nuvra::testing::hermetic_environment(data.path())));
    CStringList arguments({binary, "serve", "--port", port_text});

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stderr to /dev/null; its stdout is still inherited.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Taken before the spawn, so process creation and loading count towards the result.
    auto started = steady_clock::now();
    if (posix_spawn(&child, binary.c_str(), &actions, nullptr, arguments.data(), environment.data()) != 0) {
      state.SkipWithError("cannot start nuvra");
      return;
    }
    bool up = false;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    // Refused connections simply fail and are retried after half a millisecond, which is also
    // roughly the resolution of the result. No new attempt starts once 10 seconds have passed
    // since the spawn.
    while (steady_clock::now() - started < seconds(10)) {
      auto reply = client.Get("/api/health");
      if (reply && reply->status == 200) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(microseconds(500));
    }
    // Read before the signal is sent, so the shutdown is not part of the figure. waitpid then
    // leaves no zombie behind and ensures the child has ended before its folder is removed.
    double elapsed = duration<double>(steady_clock::now() - started).count();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!up) {
      state.SkipWithError("server never answered");
      return;
    }
    state.SetIterationTime(elapsed);
  }
}
// Manual time makes the library report the value from SetIterationTime instead of timing the whole
// loop body with its set-up and shutdown.
BENCHMARK(BM_StartupToFirstHealth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HealthLatency8Clients(benchmark::State& state) {
  nuvra::testing::TestApp test;
  const int clients = 8;
  const int requests_per_client = 2000;
  for (auto _ : state) {
    // One list per thread, so the clients need no lock while recording.
    std::vector<std::vector<double>> samples(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", test.port());
        client.set_keep_alive(true);
        samples[c].reserve(requests_per_client);
        for (int i = 0; i < requests_per_client; ++i) {
          auto begin = steady_clock::now();
          auto reply = client.Get("/api/health");
          auto end = steady_clock::now();
          // Failed requests are left out of the latencies and show up as ok_requests below 8 x
          // 2,000 = 16,000.
          if (reply && reply->status == 200) samples[c].push_back(duration<double, std::micro>(end - begin).count());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    std::vector<double> all;
    for (auto& each : samples) all.insert(all.end(), each.begin(), each.end());
    std::sort(all.begin(), all.end());
    if (all.empty()) {
      state.SkipWithError("no successful request");
      return;
    }
    // With all 16,000 samples these are indexes 8,000 and 15,840. The counters are overwritten in
    // each iteration, so the last one is reported.
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["max_us"] = all.back();
    state.counters["ok_requests"] = static_cast<double>(all.size());
  }
}
BENCHMARK(BM_HealthLatency8Clients)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
