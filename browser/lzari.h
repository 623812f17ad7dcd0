// LZARI: the compression of Action Replay Max (.max) saves. It is LZ77 over a 4,096-byte history
// (matches of 3 to 60 bytes) whose literals, match lengths and match positions are coded with an
// adaptive arithmetic coder of 15-bit precision. The history starts as 4,036 spaces; the coded bits
// are read most significant first, and bits past the end of the input read as zeros.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Decodes in (inSize bytes) into exactly outSize bytes of out. 0, or -1 when the decoder needs more
// than LZARI_SLACK_BITS bits past the end of the input or a match runs past outSize (a stream cut
// short or damaged).
int decodeLzari(const u8* in, size_t inSize, u8* out, size_t outSize);

// How far the decoder may read past the input: the coder looks 17 bits ahead of what it has
// decoded, so a whole stream ends within this of its last byte.
constexpr size_t LZARI_SLACK_BITS = 32;
