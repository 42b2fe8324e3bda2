// The one source of randomness: salts, nonces, ids and normal draws. Tests use a seeded one.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace nuvra {

class Random {
 public:
  virtual ~Random() = default;
  virtual std::vector<std::uint8_t> bytes(std::size_t count) = 0;
  virtual double normal(double mean, double standard_deviation) = 0;

  std::string hex(std::size_t byte_count);  // lower-case hex of random bytes
  std::string uuid4();                      // 8-4-4-4-12 lower-case
};

// Cryptographically secure bytes (OpenSSL); normal draws from a generator seeded from them.
class SystemRandom final : public Random {
 public:
  SystemRandom();
  std::vector<std::uint8_t> bytes(std::size_t count) override;
  double normal(double mean, double standard_deviation) override;

 private:
  std::mutex mutex_;  // guards generator_
  std::mt19937_64 generator_;
};

// Deterministic sequence for tests.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : generator_(seed) {}
  std::vector<std::uint8_t> bytes(std::size_t count) override;
  double normal(double mean, double standard_deviation) override;

 private:
  std::mutex mutex_;  // guards generator_
  std::mt19937_64 generator_;
};

}  // namespace nuvra
