#pragma once

// SHA-256 (FIPS 180-4), for the commissioning report's record of the driver and library files.

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint64_t length = 0;  // bytes taken
    uint8_t block[64];
    size_t used = 0;
};

void Sha256Start(Sha256& hash);
void Sha256Add(Sha256& hash, const void* data, size_t size);
// The digest in lower-case hex.
std::string Sha256Hex(Sha256& hash);

// A file's digest and size; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, int64_t& size);
