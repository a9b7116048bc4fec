/*
 * Streams values into an XXH3 64-bit state kept behind a pointer and seeded at construction. Each
 * combine feeds the raw bytes of its argument, so a word hashes in the host's byte order. Copying
 * duplicates the state, so the two hashers go on independently from the same prefix.
 */
#include "foundation/Hasher.hpp"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <bit>
#include <cstring>

#include "foundation/String.hpp"

namespace Foundation {

struct Hasher::State {
  XXH3_state_t xxh;
};

Hasher::Hasher(std::uint64_t seed) : state_(std::make_unique<State>()) {
  XXH3_64bits_reset_withSeed(&state_->xxh, seed);
}
Hasher::Hasher(const Hasher& other) : state_(std::make_unique<State>()) {
  XXH3_copyState(&state_->xxh, &other.state_->xxh);
}
Hasher& Hasher::operator=(const Hasher& other) {
  if (this != &other) XXH3_copyState(&state_->xxh, &other.state_->xxh);
  return *this;
}
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

void Hasher::combine(std::uint8_t byte) {
  XXH3_64bits_update(&state_->xxh, &byte, 1);
}

void Hasher::combine(std::uint64_t word) {
  XXH3_64bits_update(&state_->xxh, &word, sizeof word);
}

void Hasher::combine(double value) {
  if (value == 0.0) value = 0.0;
  combine(std::bit_cast<std::uint64_t>(value));
}

void Hasher::combine(const String& text) {
  if (isASCII(text.view())) {
    combineBytes(text.view());
  } else {
    combineBytes(text.comparisonKey());
  }
  // Because no UTF-8 text holds the byte 0xFF, feeding "ab" then "c" and feeding "a" then "bc"
  // give different streams.
  combine(static_cast<std::uint8_t>(0xFF));
}

void Hasher::combineBytes(std::string_view bytes) {
  // Feeds no length or terminator, so a caller that feeds several byte runs must delimit them
  // itself.
  XXH3_64bits_update(&state_->xxh, bytes.data(), bytes.size());
}

// Reading the digest leaves the state as it is, so more can be fed afterwards and finalized again.
std::uint64_t Hasher::finalize() const {
  return XXH3_64bits_digest(&state_->xxh);
}

}  // namespace Foundation
