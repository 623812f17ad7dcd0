// RC4, the stream cipher of CodeBreaker (.cbs) saves. CodeBreaker starts the cipher from a fixed
// permutation (CBS_RC4_STATE) instead of one scheduled from a key; enciphering and deciphering are
// the same operation.
#pragma once

#include <cstddef>

#include "platform/types.h"

constexpr int RC4_STATE_SIZE = 256;

// The permutation every CodeBreaker save is enciphered from.
extern const u8 CBS_RC4_STATE[RC4_STATE_SIZE];

// Enciphers (or deciphers) size bytes of data in place with the key stream of the permutation start.
void applyRc4(const u8 start[RC4_STATE_SIZE], u8* data, size_t size);
