// RC4, the stream cipher of CodeBreaker (.cbs) saves. CodeBreaker starts the cipher from a fixed
// permutation (CBS_RC4_STATE) instead of one scheduled from a key; enciphering and deciphering are
// the same operation.
#pragma once

#include <cstddef>

#include "platform/types.h"

constexpr int RC4_STATE_SIZE = 256;

// The permutation every CodeBreaker save is enciphered from.
extern const u8 CBS_RC4_STATE[RC4_STATE_SIZE];

// A cipher under way: the permutation and its two indexes.
struct Rc4Cipher {
  u8 state[RC4_STATE_SIZE];
  u8 i;
  u8 j;
};

// Starts a cipher at the permutation start.
void startRc4(Rc4Cipher* cipher, const u8 start[RC4_STATE_SIZE]);
// Enciphers (or deciphers) the next size bytes of in into out (which may be in), going on with the
// cipher's key stream.
void runRc4(Rc4Cipher* cipher, const u8* in, u8* out, size_t size);
// Enciphers (or deciphers) size bytes of data in place with the key stream of the permutation start.
void applyRc4(const u8 start[RC4_STATE_SIZE], u8* data, size_t size);
