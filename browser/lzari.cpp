#include "browser/lzari.h"

#include <cstring>

namespace {

constexpr int LZARI_HISTORY = 4096;
constexpr int LZARI_MATCH_MAX = 60;
constexpr int LZARI_MATCH_MIN = 3;
constexpr u8 LZARI_HISTORY_FILL = 0x20;
// Symbols 0..255 are literal bytes, 256.. the match lengths 3..60; the model numbers them from 1.
constexpr int LZARI_SYMBOLS = 256 + LZARI_MATCH_MAX - LZARI_MATCH_MIN + 1;
constexpr int LZARI_PRECISION = 15;
constexpr u32 LZARI_Q1 = 1u << LZARI_PRECISION;
constexpr u32 LZARI_Q2 = 2 * LZARI_Q1;
constexpr u32 LZARI_Q3 = 3 * LZARI_Q1;
constexpr u32 LZARI_Q4 = 4 * LZARI_Q1;
constexpr u32 LZARI_CUM_MAX = LZARI_Q1 - 1;  // the symbol model is halved when its total reaches this

struct LzariModel {
  // Symbols are ranked by frequency: rank r (1..LZARI_SYMBOLS) holds the symbol rankSymbol[r] with
  // frequency rankFrequency[r]; rankCum[r] sums the frequencies of the ranks above r, so rankCum[0]
  // is the total and the ranks cover [rankCum[r], rankCum[r - 1]).
  int rankSymbol[LZARI_SYMBOLS + 1];
  u32 rankFrequency[LZARI_SYMBOLS + 1];
  u32 rankCum[LZARI_SYMBOLS + 1];
  // Positions have a fixed model, the nearer ones likelier: position p covers
  // [positionCum[p + 1], positionCum[p]).
  u32 positionCum[LZARI_HISTORY + 1];
};

struct LzariBits {
  const u8* in;
  size_t size;
  size_t bit;  // the next bit to read, counted from the first byte's most significant bit
};

struct LzariCoder {
  u32 low;
  u32 high;
  u32 code;
};

// The position model never changes: built once.
u32 positionCumTable[LZARI_HISTORY + 1];
bool positionCumReady = false;

void startModel(LzariModel* model) {
  model->rankFrequency[0] = 0;
  model->rankCum[LZARI_SYMBOLS] = 0;
  for (int rank = LZARI_SYMBOLS; rank >= 1; --rank) {
    model->rankSymbol[rank] = rank - 1;
    model->rankFrequency[rank] = 1;
    model->rankCum[rank - 1] = model->rankCum[rank] + 1;
  }
  if (!positionCumReady) {
    positionCumTable[LZARI_HISTORY] = 0;
    for (int p = LZARI_HISTORY; p >= 1; --p)
      positionCumTable[p - 1] = positionCumTable[p] + 10000 / static_cast<u32>(p + 200);
    positionCumReady = true;
  }
  std::memcpy(model->positionCum, positionCumTable, sizeof positionCumTable);
}

// The rank of symbol decoded moves up past every rank of the same frequency, then counts once more.
void updateModel(LzariModel* model, int rank) {
  if (model->rankCum[0] >= LZARI_CUM_MAX) {
    u32 cum = 0;
    for (int r = LZARI_SYMBOLS; r >= 1; --r) {
      model->rankCum[r] = cum;
      model->rankFrequency[r] = (model->rankFrequency[r] + 1) / 2;
      cum += model->rankFrequency[r];
    }
    model->rankCum[0] = cum;
  }
  // Frequencies never rise from one rank to the next (a symbol only ever moves up past its equals,
  // and halving keeps the order), so the first rank of the same frequency is found by halving.
  const u32 frequency = model->rankFrequency[rank];
  int first = 1;
  int last = rank;
  while (first < last) {
    int middle = (first + last) / 2;
    if (model->rankFrequency[middle] > frequency)
      first = middle + 1;
    else
      last = middle;
  }
  const int target = first;
  if (target < rank) {
    int symbol = model->rankSymbol[rank];
    model->rankSymbol[rank] = model->rankSymbol[target];
    model->rankSymbol[target] = symbol;
  }
  ++model->rankFrequency[target];
  for (int r = 0; r < target; ++r) ++model->rankCum[r];
}

bool readBit(LzariBits* bits, u32* bit) {
  size_t byte = bits->bit >> 3;
  if (byte < bits->size) {
    *bit = (bits->in[byte] >> (7 - (bits->bit & 7))) & 1u;
  } else {
    if (bits->bit >= bits->size * 8 + LZARI_SLACK_BITS) return false;
    *bit = 0;
  }
  ++bits->bit;
  return true;
}

// Narrows the coder to [low, high) of the current range and shifts out the settled bits.
bool narrowCoder(LzariCoder* coder, LzariBits* bits) {
  for (;;) {
    if (coder->low >= LZARI_Q2) {
      coder->code -= LZARI_Q2;
      coder->low -= LZARI_Q2;
      coder->high -= LZARI_Q2;
    } else if (coder->low >= LZARI_Q1 && coder->high <= LZARI_Q3) {
      coder->code -= LZARI_Q1;
      coder->low -= LZARI_Q1;
      coder->high -= LZARI_Q1;
    } else if (coder->high > LZARI_Q2) {
      return true;
    }
    coder->low *= 2;
    coder->high *= 2;
    u32 bit;
    if (!readBit(bits, &bit)) return false;
    coder->code = coder->code * 2 + bit;
  }
}

// The index i in 1..count with table[i] <= target < table[i - 1] (table falls from table[0]).
int findCumIndex(const u32* table, int count, u32 target) {
  int first = 1;
  int last = count;
  while (first < last) {
    int middle = (first + last) / 2;
    if (table[middle] > target)
      first = middle + 1;
    else
      last = middle;
  }
  return first;
}

// The point of the code inside the current range, scaled to a model's total.
u32 scaleCode(const LzariCoder& coder, u32 total) {
  u32 range = coder.high - coder.low;
  return static_cast<u32>((static_cast<u64>(coder.code - coder.low + 1) * total - 1) / range);
}

bool decodeSymbol(LzariModel* model, LzariCoder* coder, LzariBits* bits, int* symbol) {
  u32 total = model->rankCum[0];
  u32 range = coder->high - coder->low;
  int rank = findCumIndex(model->rankCum, LZARI_SYMBOLS, scaleCode(*coder, total));
  coder->high = coder->low + static_cast<u32>(static_cast<u64>(range) * model->rankCum[rank - 1] / total);
  coder->low += static_cast<u32>(static_cast<u64>(range) * model->rankCum[rank] / total);
  if (!narrowCoder(coder, bits)) return false;
  *symbol = model->rankSymbol[rank];
  updateModel(model, rank);
  return true;
}

bool decodePosition(const LzariModel& model, LzariCoder* coder, LzariBits* bits, int* position) {
  u32 total = model.positionCum[0];
  u32 range = coder->high - coder->low;
  int p = findCumIndex(model.positionCum, LZARI_HISTORY, scaleCode(*coder, total)) - 1;
  coder->high = coder->low + static_cast<u32>(static_cast<u64>(range) * model.positionCum[p] / total);
  coder->low += static_cast<u32>(static_cast<u64>(range) * model.positionCum[p + 1] / total);
  if (!narrowCoder(coder, bits)) return false;
  *position = p;
  return true;
}

LzariModel model;  // one decode at a time; too big for the stack

}  // namespace

int decodeLzari(const u8* in, size_t inSize, u8* out, size_t outSize) {
  startModel(&model);
  LzariBits bits{in, inSize, 0};
  LzariCoder coder{0, LZARI_Q4, 0};
  for (int i = 0; i < LZARI_PRECISION + 2; ++i) {
    u32 bit;
    if (!readBit(&bits, &bit)) return -1;
    coder.code = coder.code * 2 + bit;
  }
  u8 history[LZARI_HISTORY];
  std::memset(history, LZARI_HISTORY_FILL, LZARI_HISTORY - LZARI_MATCH_MAX);
  std::memset(history + LZARI_HISTORY - LZARI_MATCH_MAX, 0, LZARI_MATCH_MAX);
  u32 head = LZARI_HISTORY - LZARI_MATCH_MAX;
  size_t done = 0;
  while (done < outSize) {
    int symbol;
    if (!decodeSymbol(&model, &coder, &bits, &symbol)) return -1;
    if (symbol < 256) {
      out[done++] = static_cast<u8>(symbol);
      history[head] = static_cast<u8>(symbol);
      head = (head + 1) % LZARI_HISTORY;
      continue;
    }
    int position;
    if (!decodePosition(model, &coder, &bits, &position)) return -1;
    u32 from = (head - static_cast<u32>(position) - 1) % LZARI_HISTORY;
    int length = symbol - 256 + LZARI_MATCH_MIN;
    // A whole stream never has a match run past the size it was made from.
    if (static_cast<size_t>(length) > outSize - done) return -1;
    for (int k = 0; k < length; ++k) {
      u8 byte = history[(from + static_cast<u32>(k)) % LZARI_HISTORY];
      out[done++] = byte;
      history[head] = byte;
      head = (head + 1) % LZARI_HISTORY;
    }
  }
  return 0;
}
