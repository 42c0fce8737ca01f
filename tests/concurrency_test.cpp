// SPDX-License-Identifier: BSD-2-Clause
// Encoders on different threads: opening and stopping while other handles
// encode, and many threads each running their own encoders. Every thread's
// output must be byte-identical to the same work done on one thread.
//
// Each test runs in its own process under CTest, and the threads start
// their first open together, so the one-time build of the transform tables
// itself is raced as well.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ac3krn.h"
#include "foundation_support.h"

namespace {

using foundation::encode_all;
using foundation::EncodedStream;
using foundation::test_pcm;

struct Config {
  int rate, kbps, channels;
};

// Every sample-rate family and halving, one to six channels, and one
// configuration (six channels at 40 kbit/s) in which no frame fits.
const Config kConfigs[] = {
    {48000, 192, 2}, {44100, 128, 1}, {32000, 384, 6}, {24000, 96, 3}, {22050, 56, 4},
    {16000, 160, 5}, {12000, 48, 2},  {11025, 32, 1},  {8000, 64, 6},  {48000, 40, 6},
};
constexpr int kFrames = 3;

struct Job {
  Config config;
  std::vector<int16_t> pcm;
};

std::vector<Job> make_jobs() {
  std::vector<Job> jobs;
  uint32_t seed = 1;
  for (const Config &c : kConfigs) jobs.push_back({c, test_pcm(c.channels, kFrames, seed++)});
  return jobs;
}

std::string describe(const Config &c) {
  return std::to_string(c.rate) + " Hz " + std::to_string(c.kbps) + " kbit/s " +
         std::to_string(c.channels) + " ch";
}

// At least 8 threads, each opening, encoding and stopping encoders in a
// loop over the configurations, starting at a different one per thread.
TEST(Concurrency, ThreadsRunTheirOwnEncodersIndependently) {
  const std::vector<Job> jobs = make_jobs();
  const int threads = std::max(8u, std::min(16u, std::thread::hardware_concurrency()));
  constexpr int kRounds = 2;
  // results[t][r * jobs + j]: the stream of job j in round r of thread t.
  auto results = std::vector<std::vector<EncodedStream>>(size_t(threads));
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<EncodedStream> &mine = results[size_t(t)];
      mine.resize(kRounds * jobs.size());
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        for (size_t k = 0; k < jobs.size(); ++k) {
          const size_t j = (k + size_t(t)) % jobs.size();
          const Job &job = jobs[j];
          mine[size_t(r) * jobs.size() + j] =
              encode_all(job.config.rate, job.config.kbps, job.config.channels, job.pcm);
        }
      }
    });
  }
  for (std::thread &th : pool) th.join();

  // The single-threaded reference, computed afterwards so that the threads
  // were the first to open encoders in this process.
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Job &job = jobs[j];
    const EncodedStream expected =
        encode_all(job.config.rate, job.config.kbps, job.config.channels, job.pcm);
    ASSERT_EQ(expected.results.size(), size_t(kFrames)) << describe(job.config);
    for (int t = 0; t < threads; ++t)
      for (int r = 0; r < kRounds; ++r)
        EXPECT_EQ(results[size_t(t)][size_t(r) * jobs.size() + j], expected)
            << describe(job.config) << ", thread " << t << ", round " << r;
  }
}

// One thread opens and stops encoders in a loop (supported and refused
// parameters) while the others encode on handles of their own.
TEST(Concurrency, OpeningAndStoppingWhileOthersEncode) {
  const std::vector<Job> jobs = make_jobs();
  constexpr int kEncoders = 4;
  constexpr int kRepeats = 3;
  std::vector<std::vector<EncodedStream>> results(kEncoders);
  std::atomic<int> encoders_running{kEncoders};
  std::atomic<long> opens{0};
  std::latch start(kEncoders + 1);

  std::thread opener([&] {
    const Config churn[] = {{48000, 192, 2}, {44100, 640, 6}, {8000, 8, 1},
                            {96000, 192, 2}, {48000, 100, 2}, {48000, 192, 0}};
    start.arrive_and_wait();
    // Keep going until the encoders are done, and at least a few rounds.
    for (size_t i = 0; encoders_running.load() > 0 || i < 50; ++i) {
      const Config &c = churn[i % std::size(churn)];
      ac3_krn_handle *h = ac3_Krn_init_encoder(c.rate, c.kbps, c.channels);
      if (h) {
        ac3_Krn_stop_encoder(&h);
        opens.fetch_add(1);
      }
    }
  });
  std::vector<std::thread> encoders;
  for (int t = 0; t < kEncoders; ++t) {
    encoders.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < kRepeats; ++r)
        for (size_t k = 0; k < jobs.size(); ++k) {
          const Job &job = jobs[(k + size_t(t)) % jobs.size()];
          results[size_t(t)].push_back(
              encode_all(job.config.rate, job.config.kbps, job.config.channels, job.pcm));
        }
      encoders_running.fetch_sub(1);
    });
  }
  for (std::thread &th : encoders) th.join();
  opener.join();
  EXPECT_GT(opens.load(), 0);

  std::vector<EncodedStream> expected;
  for (const Job &job : jobs)
    expected.push_back(encode_all(job.config.rate, job.config.kbps, job.config.channels, job.pcm));
  for (int t = 0; t < kEncoders; ++t) {
    ASSERT_EQ(results[size_t(t)].size(), kRepeats * jobs.size());
    for (size_t i = 0; i < results[size_t(t)].size(); ++i) {
      const size_t j = (i % jobs.size() + size_t(t)) % jobs.size();
      EXPECT_EQ(results[size_t(t)][i], expected[j]) << describe(jobs[j].config) << ", thread " << t;
    }
  }
}

}  // namespace
