/*
 * Builds hex strings and version 4 UUIDs on the bytes() that a subclass supplies. SystemRandom
 * takes bytes from OpenSSL and keeps its generator for normal draws, whereas SeededRandom draws
 * both from one generator, so the order of calls decides what each call returns.
 */
#include "core/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace nuvra {

std::string Random::hex(std::size_t byte_count) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes(byte_count)) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

std::string Random::uuid4() {
  auto raw = bytes(16);
  // Byte 6 gets version 4 in its high half and byte 8 the variant bits 10, so the third group
  // starts with 4 and the fourth with 8, 9, a or b.
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[raw[i] >> 4]);
    text.push_back(digits[raw[i] & 15]);
  }
  return text;
}

SystemRandom::SystemRandom() {
  auto seed_bytes = bytes(8);
  std::uint64_t seed = 0;
  for (auto byte : seed_bytes) seed = (seed << 8) | byte;
  generator_.seed(seed);
}

std::vector<std::uint8_t> SystemRandom::bytes(std::size_t count) {
  std::vector<std::uint8_t> buffer(count);
  // Any result but 1 is a failure; throwing keeps the zero-filled buffer from being used as random
  // bytes. No lock is needed, as generator_ is not touched.
  if (count > 0 && RAND_bytes(buffer.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return buffer;
}

double SystemRandom::normal(double mean, double standard_deviation) {
  std::lock_guard lock(mutex_);
  return std::normal_distribution<double>(mean, standard_deviation)(generator_);
}

std::vector<std::uint8_t> SeededRandom::bytes(std::size_t count) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> buffer(count);
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(generator_() & 0xFF);
  return buffer;
}

double SeededRandom::normal(double mean, double standard_deviation) {
  std::lock_guard lock(mutex_);
  return std::normal_distribution<double>(mean, standard_deviation)(generator_);
}

}  // namespace nuvra
