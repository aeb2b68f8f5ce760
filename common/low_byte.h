#pragma once

#include <cstdint>

// The low-order byte of a 16-bit value: what a byte function or a DCB byte field takes.
inline uint8_t LowByte(uint16_t value) { return static_cast<uint8_t>(value & 0xFFu); }
