#include "browser/lzari.h"

#include <bit>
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

// Ranks are summed in blocks of 16: LZARI_BLOCKS of them cover every rank, and the block sums are
// kept for a whole number of 8-wide steps (the blocks past the last hold a sum no search reaches).
constexpr int LZARI_BLOCK_RANKS = 16;
constexpr int LZARI_BLOCKS = (LZARI_SYMBOLS + LZARI_BLOCK_RANKS - 1) / LZARI_BLOCK_RANKS;
constexpr int LZARI_BLOCK_SLOTS = (LZARI_BLOCKS + 7) / 8 * 8;
constexpr u16 LZARI_BLOCK_WALL = 0xFFFF;

struct LzariModel {
  // Symbols are ranked by frequency, highest first: rank r (1..LZARI_SYMBOLS) holds the symbol
  // rankSymbol[r] with frequency rankFrequency[r]. A rank covers [cum(r), cum(r - 1)) of the model's
  // total, where cum(r) sums the frequencies of the ranks below it (r + 1 on). The frequencies are
  // also summed two ways, so that the rank of a point of the total is found, and one rank counted
  // once more, by a few short runs of independent steps rather than a walk over the ranks:
  // blockSum[b] sums ranks 1 to the end of block b, and rankSum[b][k] the ranks of block b up to its
  // k-th (ranks past the last have no frequency). Totals stay below 2^15.
  int rankSymbol[LZARI_SYMBOLS + 1];
  u32 rankFrequency[LZARI_BLOCKS * LZARI_BLOCK_RANKS + 1];
  u16 blockSum[LZARI_BLOCK_SLOTS];
  u16 rankSum[LZARI_BLOCKS][LZARI_BLOCK_RANKS];
  u32 total;
  // The first rank of each frequency some rank has (ranks of one frequency are neighbours).
  u16 firstRankOf[LZARI_CUM_MAX + 1];
  // Positions have a fixed model, the nearer ones likelier: position p covers
  // [positionCum[p + 1], positionCum[p]).
  u32 positionCum[LZARI_HISTORY + 1];
};

// The coded bits, most significant first, taken from a 64-bit window refilled a byte at a time.
struct LzariBits {
  const u8* in;
  size_t size;
  size_t next;      // the next byte to load into the window
  u64 window;       // loaded bits, the next one in bit 63
  int loaded;       // how many bits of the window are still to read
  size_t readBits;  // bits read so far
  size_t readLimit; // bits past the end of the input read as zeros, up to this many in all
};

struct LzariCoder {
  u32 low;
  u32 high;
  u32 code;
};

// The position model never changes: built once.
u32 positionCumTable[LZARI_HISTORY + 1];
bool positionCumReady = false;

// The sums and the first rank of each frequency, from the frequencies.
void buildRankSums(LzariModel* model) {
  for (int rank = LZARI_SYMBOLS; rank >= 1; --rank)
    model->firstRankOf[model->rankFrequency[rank]] = static_cast<u16>(rank);
  u32 sum = 0;
  for (int block = 0; block < LZARI_BLOCK_SLOTS; ++block) {
    if (block >= LZARI_BLOCKS) {
      model->blockSum[block] = LZARI_BLOCK_WALL;
      continue;
    }
    u32 inBlock = 0;
    for (int k = 0; k < LZARI_BLOCK_RANKS; ++k) {
      inBlock += model->rankFrequency[block * LZARI_BLOCK_RANKS + k + 1];
      model->rankSum[block][k] = static_cast<u16>(inBlock);
    }
    sum += inBlock;
    model->blockSum[block] = static_cast<u16>(sum);
  }
}

void startModel(LzariModel* model) {
  std::memset(model->rankFrequency, 0, sizeof model->rankFrequency);
  for (int rank = 1; rank <= LZARI_SYMBOLS; ++rank) {
    model->rankSymbol[rank] = rank - 1;
    model->rankFrequency[rank] = 1;
  }
  model->total = LZARI_SYMBOLS;
  buildRankSums(model);
  if (!positionCumReady) {
    positionCumTable[LZARI_HISTORY] = 0;
    for (int p = LZARI_HISTORY; p >= 1; --p)
      positionCumTable[p - 1] = positionCumTable[p] + 10000 / static_cast<u32>(p + 200);
    positionCumReady = true;
  }
  std::memcpy(model->positionCum, positionCumTable, sizeof positionCumTable);
}

// The rank whose part of the total holds target (0 <= target < total): the first rank r whose
// frequencies from rank 1 to r sum past total - target - 1; *sumAbove gets the sum of the ranks
// before it. A target past the total (only in a damaged stream) finds rank 1.
int findRank(const LzariModel& model, u32 target, u32* sumAbove) {
  const u32 want = target < model.total ? model.total - target : 1;
  int block = 0;  // the blocks whose ranks all sum short of want
  for (int b = 0; b < LZARI_BLOCK_SLOTS; ++b) block += model.blockSum[b] < want ? 1 : 0;
  const u32 before = block > 0 ? model.blockSum[block - 1] : 0;
  const u32 wantInBlock = want - before;
  int k = 0;  // the ranks of the block that sum short of it
  for (int r = 0; r < LZARI_BLOCK_RANKS; ++r) k += model.rankSum[block][r] < wantInBlock ? 1 : 0;
  *sumAbove = before + (k > 0 ? model.rankSum[block][k - 1] : 0);
  return block * LZARI_BLOCK_RANKS + k + 1;
}

// The rank of the symbol decoded moves up past every rank of the same frequency, then counts once
// more.
void updateModel(LzariModel* model, int rank) {
  if (model->total >= LZARI_CUM_MAX) {
    u32 total = 0;
    for (int r = 1; r <= LZARI_SYMBOLS; ++r) {
      model->rankFrequency[r] = (model->rankFrequency[r] + 1) / 2;
      total += model->rankFrequency[r];
    }
    model->total = total;
    buildRankSums(model);
  }
  // Frequencies never rise from one rank to the next (a symbol only ever moves up past its equals,
  // and halving keeps the order). The rank that counts once more is the first of the frequency; then
  // the run of that frequency starts one rank lower, and the run of the next frequency up, unless it
  // already ran down to the rank above, starts at it.
  const u32 frequency = model->rankFrequency[rank];
  const int target = model->firstRankOf[frequency];
  model->firstRankOf[frequency] = static_cast<u16>(target + 1);
  if (model->rankFrequency[target - 1] != frequency + 1)
    model->firstRankOf[frequency + 1] = static_cast<u16>(target);
  if (target < rank) {
    int symbol = model->rankSymbol[rank];
    model->rankSymbol[rank] = model->rankSymbol[target];
    model->rankSymbol[target] = symbol;
  }
  ++model->rankFrequency[target];
  ++model->total;
  const int block = (target - 1) / LZARI_BLOCK_RANKS;
  const int place = (target - 1) % LZARI_BLOCK_RANKS;
  for (int k = 0; k < LZARI_BLOCK_RANKS; ++k) model->rankSum[block][k] += k >= place ? 1 : 0;
  for (int b = 0; b < LZARI_BLOCKS; ++b) model->blockSum[b] += b >= block ? 1 : 0;
}

void startBits(LzariBits* bits, const u8* in, size_t size) {
  *bits = LzariBits{in, size, 0, 0, 0, 0, size * 8 + LZARI_SLACK_BITS};
}

// Tops the window up to at least 57 bits, with zeros past the end of the input.
void fillBits(LzariBits* bits) {
  while (bits->loaded <= 56) {
    u64 byte = bits->next < bits->size ? bits->in[bits->next] : 0;
    ++bits->next;
    bits->window |= byte << (56 - bits->loaded);
    bits->loaded += 8;
  }
}

// The next count bits (at most 57 - what the window lacks; see fillBits), as a number.
u32 takeBits(LzariBits* bits, int count) {
  if (count == 0) return 0;
  u32 value = static_cast<u32>(bits->window >> (64 - count));
  bits->window <<= count;
  bits->loaded -= count;
  bits->readBits += static_cast<size_t>(count);
  return value;
}

// Narrows the coder to [low, high) of the current range and shifts out the settled bits.
//
// Bit by bit, the coder keeps doubling its range: it drops the top bit while low and high - 1
// agree on it, and drops the second bit (keeping the top one) while low starts 01 and high - 1
// starts 10, the range straddling the middle. The code goes through the same steps, a new coded bit
// coming in at the bottom of each. Both runs are counted from the bits of low and high - 1 at once:
// the bits coming in below low are zeros and below high - 1 ones, so each run ends within them. (A
// range wholly in the second quarter drops the second bit rather than the top one, but low, high and
// the code share their leading bits there, so that comes to the same.)
bool narrowCoder(LzariCoder* coder, LzariBits* bits) {
  constexpr u32 VALUE_MASK = LZARI_Q4 - 1;  // low, high - 1 and the code are 17-bit numbers
  constexpr u32 LOW_BITS = LZARI_Q2 - 1;
  u32 low = coder->low;
  u32 last = coder->high - 1;
  u32 code = coder->code;
  u32 agree = (low ^ last) & VALUE_MASK;
  int shifted = agree == 0 ? 17 : std::countl_zero(agree) - 15;
  low = (low << shifted) & VALUE_MASK;
  last = ((last << shifted) | ((1u << shifted) - 1)) & VALUE_MASK;
  u32 straddle = (~low | last) & LOW_BITS;
  int dropped = straddle == 0 ? 16 : std::countl_zero(straddle) - 16;
  if (bits->readBits + static_cast<size_t>(shifted + dropped) > bits->readLimit) return false;
  if (bits->loaded < 33) fillBits(bits);
  code = ((code << shifted) | takeBits(bits, shifted)) & VALUE_MASK;
  low = (low & LZARI_Q2) | ((low << dropped) & LOW_BITS);
  last = (last & LZARI_Q2) | ((last << dropped) & LOW_BITS) | ((1u << dropped) - 1);
  code = (code & LZARI_Q2) | ((code << dropped) & LOW_BITS) | takeBits(bits, dropped);
  coder->low = low;
  coder->high = last + 1;
  coder->code = code;
  return true;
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

// The point of the code inside the current range, scaled to a model's total. The code stays inside
// the range whatever the bits, ranges are at most 2^17 and totals below 2^15, so the products here
// and in the narrowing fit 32 bits.
u32 scaleCode(const LzariCoder& coder, u32 total) {
  u32 range = coder.high - coder.low;
  return ((coder.code - coder.low + 1) * total - 1) / range;
}

bool decodeSymbol(LzariModel* model, LzariCoder* coder, LzariBits* bits, int* symbol) {
  const u32 total = model->total;
  const u32 range = coder->high - coder->low;
  u32 sumAbove = 0;
  const int rank = findRank(*model, scaleCode(*coder, total), &sumAbove);
  const u32 cumBefore = total - sumAbove;  // the sum of the ranks below rank - 1
  const u32 cumAt = cumBefore - model->rankFrequency[rank];
  coder->high = coder->low + range * cumBefore / total;
  coder->low += range * cumAt / total;
  if (!narrowCoder(coder, bits)) return false;
  *symbol = model->rankSymbol[rank];
  updateModel(model, rank);
  return true;
}

bool decodePosition(const LzariModel& model, LzariCoder* coder, LzariBits* bits, int* position) {
  u32 total = model.positionCum[0];
  u32 range = coder->high - coder->low;
  int p = findCumIndex(model.positionCum, LZARI_HISTORY, scaleCode(*coder, total)) - 1;
  coder->high = coder->low + range * model.positionCum[p] / total;
  coder->low += range * model.positionCum[p + 1] / total;
  if (!narrowCoder(coder, bits)) return false;
  *position = p;
  return true;
}

LzariModel model;  // one decode at a time; too big for the stack

}  // namespace

int decodeLzari(const u8* in, size_t inSize, u8* out, size_t outSize) {
  startModel(&model);
  LzariBits bits;
  startBits(&bits, in, inSize);
  LzariCoder coder{0, LZARI_Q4, 0};
  fillBits(&bits);
  coder.code = takeBits(&bits, LZARI_PRECISION + 2);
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
