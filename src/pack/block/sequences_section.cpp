#include "pack/block/sequences_section.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>

#include "common/cpu_variants.h"
#include "common/little_endian.h"
#include "pack/block/processor_variant.h"
#include "pack/block/sequence_code_map.h"
#include "pack/entropy/bit_writer.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/table_description.h"

namespace drux::pack {
namespace {

constexpr std::uint64_t kImpossible = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kOneBit = std::uint64_t{1} << kCostFractionBits;
// At most 26 bits of state moves and 16 + 16 + 31 extra bits per sequence.
constexpr std::size_t kMaxBytesPerSequence = 12;
// The coding loop flushes whole words without bounds tests: room for one past the end.
constexpr std::size_t kFlushSlack = 64;
static_assert(kFlushSlack >= 2 * kBitWriterWordBytes);

enum TableMode : unsigned { kPredefined = 0, kRle = 1, kFseCompressed = 2, kRepeat = 3 };

struct FieldCodes {
  unsigned maxCode;             // largest code the field admits
  unsigned maxTableLog;         // largest table log a description may state
  const std::int16_t* defaultNorm;
  unsigned defaultMaxSV;
  unsigned defaultLog;
};

constexpr FieldCodes kFields[3] = {
    {kMaxLL, kLLFSELog, LL_defaultNorm.data(), static_cast<unsigned>(LL_defaultNorm.size() - 1), LL_defaultNormLog},
    {kMaxOff, kOffFSELog, OF_defaultNorm.data(), static_cast<unsigned>(OF_defaultNorm.size() - 1), OF_defaultNormLog},
    {kMaxML, kMLFSELog, ML_defaultNorm.data(), static_cast<unsigned>(ML_defaultNorm.size() - 1), ML_defaultNormLog},
};

TableModeChoice forcedMode(const CompressOptions& options, unsigned field) {
  return field == kLiteralLengthField ? options.literalLengthMode
         : field == kOffsetField      ? options.offsetMode
                                      : options.matchLengthMode;
}

bool admitted(TableModeChoice choice, unsigned mode) {
  switch (choice) {
    case TableModeChoice::automatic: return true;
    case TableModeChoice::predefined: return mode == kPredefined;
    case TableModeChoice::rle: return mode == kRle;
    case TableModeChoice::fseCompressed: return mode == kFseCompressed;
    case TableModeChoice::repeat: return mode == kRepeat;
  }
  return false;
}

// Coded bits (in 1/256 bit) of the codes with a table setup, or kImpossible when a code
// present has no cell in it.
std::uint64_t costWith(const SeqTableSetup& setup, const unsigned* counts, unsigned maxCode) {
  if (setup.kind == SeqTableKind::rle) {
    for (unsigned c = 0; c <= maxCode; ++c)
      if (counts[c] != 0 && c != setup.rleSymbol) return kImpossible;
    return 0;
  }
  if (maxCode > setup.maxSV) return kImpossible;
  const std::uint64_t bits = fseEstimateCost(setup.norm.data(), setup.maxSV, setup.tableLog, counts, maxCode);
  if (bits == kImpossible) return kImpossible;
  return bits + setup.tableLog * kOneBit;  // the final state the decoder starts from
}

SeqTableSetup predefinedSetup(unsigned field) {
  SeqTableSetup setup;
  setup.kind = SeqTableKind::predefined;
  setup.maxSV = kFields[field].defaultMaxSV;
  setup.tableLog = kFields[field].defaultLog;
  std::copy_n(kFields[field].defaultNorm, setup.maxSV + 1, setup.norm.begin());
  return setup;
}

struct FieldChoice {
  unsigned mode = kPredefined;
  SeqTableSetup setup;
  std::vector<std::uint8_t> description;  // FSE_Compressed only; the RLE byte for RLE
};

// Code counts of one field over a block's sequences.
static_assert(kMaxML >= kMaxLL && kMaxML >= kMaxOff, "one counter array fits every field");
struct CodeCounts {
  unsigned counts[kMaxML + 1] = {};
  unsigned maxCode = 0;
  std::size_t total = 0;
};

FieldChoice chooseTable(unsigned field, const CodeCounts& histogram, const FrameTables& tables,
                        TableModeChoice choice) {
  const unsigned* const counts = histogram.counts;
  const unsigned maxCode = histogram.maxCode;
  unsigned distinct = 0;
  for (unsigned c = 0; c <= maxCode; ++c) distinct += counts[c] != 0;

  struct Option {
    FieldChoice choice;
    std::uint64_t cost = kImpossible;
  };
  Option best, bestForced;
  const auto consider = [&](FieldChoice&& fc, std::uint64_t cost) {
    if (cost == kImpossible) return;
    cost += fc.description.size() * 8 * kOneBit;
    if (admitted(choice, fc.mode) && cost < bestForced.cost) bestForced = Option{fc, cost};
    if (cost < best.cost) best = Option{std::move(fc), cost};
  };

  {
    FieldChoice fc;
    fc.mode = kPredefined;
    fc.setup = predefinedSetup(field);
    const std::uint64_t cost = costWith(fc.setup, counts, maxCode);
    consider(std::move(fc), cost);
  }
  if (distinct == 1) {
    FieldChoice fc;
    fc.mode = kRle;
    fc.setup.kind = SeqTableKind::rle;
    fc.setup.rleSymbol = maxCode;
    fc.description.push_back(static_cast<std::uint8_t>(maxCode));
    consider(std::move(fc), 0);
  } else {
    // A description states at least symbols 0 and 1.
    const unsigned maxSV = std::max(maxCode, 1u);
    FieldChoice fc;
    fc.mode = kFseCompressed;
    fc.setup.kind = SeqTableKind::fseCompressed;
    fc.setup.maxSV = maxSV;
    fc.setup.tableLog = optimalTableLog(kFields[field].maxTableLog, histogram.total, maxSV);
    fc.description.resize(kDescriptionMaxSize);
    const DecodeResult size = normalizeAndWriteNCount(fc.description.data(), fc.description.size(),
                                                      fc.setup.norm.data(), fc.setup.tableLog, counts,
                                                      histogram.total, maxSV);
    if (!isError(size)) {
      fc.description.resize(size);
      const std::uint64_t cost = costWith(fc.setup, counts, maxCode);
      consider(std::move(fc), cost);
    }
  }
  if (tables.sequenceTablesValid) {
    FieldChoice fc;
    fc.mode = kRepeat;
    fc.setup = tables.sequenceTables[field];
    const std::uint64_t cost = costWith(fc.setup, counts, maxCode);
    consider(std::move(fc), cost);
  }
  return bestForced.cost != kImpossible ? bestForced.choice : best.choice;
}

// A sequence's three codes side by side, so that the coding loop reaches them through
// one register.
struct SequenceCodes {
  std::uint8_t literalLength;
  std::uint8_t offset;
  std::uint8_t matchLength;
  std::uint8_t unused;
};

// Everything the coding loop looks up, in one object so that one register reaches all of
// it: with a pointer per table the loop ran out of registers and read them back from the
// stack at every sequence. `rle` marks a field whose single code takes no bits (no table).
struct SequenceCoder {
  FseCTable tables[3];  // by field: literal length, offset, match length
  bool rle[3];
  std::uint8_t literalLengthBits[kMaxLL + 1];
  std::uint8_t matchLengthBits[kMaxML + 1];
};

// One field's state while the stream is coded, in a local of the coding loop so that the
// three states, the bit container and the output pointer stay in registers. kAllFse
// states that no field is RLE, which spares the tests in the common case.
template <bool kAllFse, unsigned kField>
struct FieldState {
  std::uint64_t value = 0;

  [[gnu::always_inline]] void init(const SequenceCoder& coder, unsigned code) {
    if (kAllFse || !coder.rle[kField]) value = coder.tables[kField].firstState[code];
  }
  // Adds the bits that leave the state for `code` to the container and moves the state.
  [[gnu::always_inline]] void encode(const SequenceCoder& coder, std::uint64_t& container, unsigned& bitPos,
                                     unsigned code) {
    if (!kAllFse && coder.rle[kField]) return;
    const FseCTable& table = coder.tables[kField];
    const FseSymbolTransform tt = table.symbolTT[code];
    const auto bits = static_cast<unsigned>((value + tt.deltaNbBits) >> 16);
    container |= lowBits(value, bits) << bitPos;
    bitPos += bits;
    value = table.nextState[static_cast<std::int64_t>(value >> bits) + tt.deltaFindState];
  }
  // The final state, tableLog bits, for the decoder to start from.
  [[gnu::always_inline]] void flush(const SequenceCoder& coder, BitCStream& stream) const {
    if (!kAllFse && coder.rle[kField]) return;
    BIT_addBits(&stream, value, coder.tables[kField].tableLog);
    BIT_flushBits(&stream);
  }
};

// Moves the container's whole bytes out; the caller leaves room for a whole word.
[[gnu::always_inline]] inline void flushWhole(std::uint8_t*& ptr, std::uint64_t& container, unsigned& bitPos) {
  storeLE64(ptr, container);
  ptr += bitPos >> 3;
  container >>= bitPos & ~7u;
  bitPos &= 7;
}

// The extra bits of one sequence. The container holds at most 7 bits after a flush, the
// three state moves and the literal length's extra bits add at most 42; the match
// length's and the offset's, up to 47 more, go in beside them when the whole fits in the
// 64-bit container, as it does for all but a few sequences with long lengths and far
// offsets, and after a flush of their own otherwise.
static_assert(7 + kLLFSELog + kMLFSELog + kOffFSELog + LL_bits[kMaxLL] <= 64);
static_assert(7 + ML_bits[kMaxML] + kMaxOff <= 64);
[[gnu::always_inline]] inline void addExtraBits(std::uint8_t*& ptr, std::uint64_t& container, unsigned& bitPos,
                                                const SequenceCoder& coder, const Sequence& s, SequenceCodes c) {
  // Indexes widened first: a byte promoted to int would be sign-extended again.
  const unsigned literalLengthBits = coder.literalLengthBits[std::size_t{c.literalLength}];
  container |= lowBits(s.litLength, literalLengthBits) << bitPos;
  bitPos += literalLengthBits;
  const unsigned matchLengthBits = coder.matchLengthBits[std::size_t{c.matchLength}];
  if (bitPos + matchLengthBits + c.offset > 63) [[unlikely]] flushWhole(ptr, container, bitPos);
  container |= lowBits(s.matchLength - kMinMatch, matchLengthBits) << bitPos;
  bitPos += matchLengthBits;
  container |= lowBits(s.offsetValue, c.offset) << bitPos;
  bitPos += c.offset;
  flushWhole(ptr, container, bitPos);
}

// Codes the sequences into dst (count * kMaxBytesPerSequence + kFlushSlack bytes) and
// returns the stream's size. The decoder reads, per sequence: offset, match-length and
// literal-length extra bits, then moves its states literal length, match length,
// offset. Written backward, from the last sequence to the first, everything comes in
// the opposite order; the last sequence's codes are where the states end, so no move
// follows them.
template <bool kAllFse>
[[gnu::always_inline]] inline std::size_t encodeSequenceStream(std::uint8_t* dst, std::size_t capacity,
                                                               const Sequence* sequences, std::size_t count,
                                                               const SequenceCodes* codes,
                                                               const SequenceCoder& coder) {
  FieldState<kAllFse, kLiteralLengthField> ll;
  FieldState<kAllFse, kOffsetField> of;
  FieldState<kAllFse, kMatchLengthField> ml;
  std::uint64_t container = 0;
  unsigned bitPos = 0;
  std::uint8_t* ptr = dst;
  std::size_t n = count - 1;
  ml.init(coder, codes[n].matchLength);
  of.init(coder, codes[n].offset);
  ll.init(coder, codes[n].literalLength);
  addExtraBits(ptr, container, bitPos, coder, sequences[n], codes[n]);
  while (n-- > 0) {
    const SequenceCodes c = codes[n];
    of.encode(coder, container, bitPos, c.offset);
    ml.encode(coder, container, bitPos, c.matchLength);
    ll.encode(coder, container, bitPos, c.literalLength);
    addExtraBits(ptr, container, bitPos, coder, sequences[n], c);
  }
  BitCStream bits;
  BIT_initCStream(&bits, dst, capacity);
  bits.ptr = ptr;
  bits.container = container;
  bits.bitPos = bitPos;
  ml.flush(coder, bits);
  of.flush(coder, bits);
  ll.flush(coder, bits);
  return BIT_closeCStream(&bits);
}

// The coding loop compiled twice on x86: plainly, and for processors with BMI1 + BMI2,
// whose shifts by a register's count and masks of a count's low bits take one
// instruction each instead of three or four (the loop shifts eleven times a sequence).
using EncodeStream = std::size_t (*)(std::uint8_t*, std::size_t, const Sequence*, std::size_t,
                                     const SequenceCodes*, const SequenceCoder&);

template <bool kAllFse>
[[gnu::noinline]] std::size_t encodeGeneric(std::uint8_t* dst, std::size_t capacity, const Sequence* sequences,
                                            std::size_t count, const SequenceCodes* codes,
                                            const SequenceCoder& coder) {
  return encodeSequenceStream<kAllFse>(dst, capacity, sequences, count, codes, coder);
}

#if DRUX_HAVE_BMI2_VARIANT
template <bool kAllFse>
[[gnu::noinline, gnu::target("bmi,bmi2")]] std::size_t encodeBmi2(std::uint8_t* dst, std::size_t capacity,
                                                                  const Sequence* sequences, std::size_t count,
                                                                  const SequenceCodes* codes,
                                                                  const SequenceCoder& coder) {
  return encodeSequenceStream<kAllFse>(dst, capacity, sequences, count, codes, coder);
}
#endif

EncodeStream chooseEncoder(bool allFse) {
#if DRUX_HAVE_BMI2_VARIANT
  if (packWithBmi2()) return allFse ? &encodeBmi2<true> : &encodeBmi2<false>;
#endif
  return allFse ? &encodeGeneric<true> : &encodeGeneric<false>;
}

}  // namespace

void writeSequenceCount(std::vector<std::uint8_t>& out, std::size_t count) {
  if (count < 128) {
    out.push_back(static_cast<std::uint8_t>(count));
  } else if (count < kLongSequenceCountBase) {
    out.push_back(static_cast<std::uint8_t>((count >> 8) + 128));
    out.push_back(static_cast<std::uint8_t>(count));
  } else {
    const std::size_t rest = count - kLongSequenceCountBase;
    out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(rest));
    out.push_back(static_cast<std::uint8_t>(rest >> 8));
  }
}

void writeSequencesSection(std::vector<std::uint8_t>& out, const SequenceList& sequences,
                           FrameTables& tables, const CompressOptions& options, CompressStats& record) {
  const std::size_t count = sequences.size();
  writeSequenceCount(out, count);
  if (count == 0) return;  // no modes, no stream; the decoder's tables stay as they are

  // Codes and stream go to scratch that is grown, never shrunk or cleared.
  thread_local std::vector<SequenceCodes> codes;
  if (codes.size() < count) codes.resize(count);
  // Counted into two sets of counters, even and odd sequences apart: runs of one code
  // then do not wait on their own increments. Sequences are taken two at a time, so that
  // each set is a fixed place and the codes of both go out in one store.
  // Offset codes after no literals are counted apart, kAfterNoLiterals slots on, for the
  // statistics of repeat codes: a test per sequence would mispredict whenever repeats and
  // new offsets alternate.
  constexpr unsigned kAfterNoLiterals = 32;
  static_assert(kMaxOff < kAfterNoLiterals && kMaxML < 2 * kAfterNoLiterals);
  constexpr unsigned kSlots = 2 * kAfterNoLiterals;
  unsigned counts[2][3][kSlots] = {};
  // Writes a sequence's three codes in one store, and counts them into `set`.
  const auto code = [&](SequenceCodes* to, const Sequence& s, unsigned(&set)[3][kSlots]) {
    const unsigned llCode = literalLengthCode(s.litLength);
    const unsigned ofCode = offsetCode(s.offsetValue);
    const unsigned mlCode = matchLengthCode(s.matchLength);
    ++set[kLiteralLengthField][llCode];
    ++set[kOffsetField][ofCode + (s.litLength == 0 ? kAfterNoLiterals : 0)];
    ++set[kMatchLengthField][mlCode];
    static_assert(sizeof(SequenceCodes) == 4 && offsetof(SequenceCodes, offset) == 1 &&
                  offsetof(SequenceCodes, matchLength) == 2);
    storeLE32(to, llCode | ofCode << 8 | mlCode << 16);
  };
  SequenceCodes* const codeOut = codes.data();
  const Sequence* const in = sequences.data();
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    code(codeOut + i, in[i], counts[0]);
    code(codeOut + i + 1, in[i + 1], counts[1]);
  }
  if (i < count) code(codeOut + i, in[i], counts[0]);
  for (unsigned c = 0; c < kAfterNoLiterals; ++c) {
    for (unsigned set = 0; set < 2; ++set) {
      unsigned& afterNoLiterals = counts[set][kOffsetField][c + kAfterNoLiterals];
      if (c <= 1) {
        record.repeatCodes[c][0] += afterNoLiterals;
        record.repeatCodes[c][1] += counts[set][kOffsetField][c];
      }
      counts[set][kOffsetField][c] += afterNoLiterals;
      afterNoLiterals = 0;
    }
  }
  CodeCounts histograms[3];
  for (unsigned f = 0; f < 3; ++f) {
    CodeCounts& h = histograms[f];
    h.total = count;
    for (unsigned c = 0; c <= kMaxML; ++c) {
      h.counts[c] = counts[0][f][c] + counts[1][f][c];
      if (h.counts[c] != 0) h.maxCode = c;
    }
  }
  record.maxLiteralLengthCode = std::max(record.maxLiteralLengthCode, histograms[kLiteralLengthField].maxCode);
  record.maxOffsetCode = std::max(record.maxOffsetCode, histograms[kOffsetField].maxCode);
  record.maxMatchLengthCode = std::max(record.maxMatchLengthCode, histograms[kMatchLengthField].maxCode);
  record.sequences += count;

  FieldChoice choices[3];
  for (unsigned f = 0; f < 3; ++f) {
    choices[f] = chooseTable(f, histograms[f], tables, forcedMode(options, f));
    ++record.tableModes[f][choices[f].mode];
  }
  out.push_back(static_cast<std::uint8_t>((choices[kLiteralLengthField].mode << 6) |
                                          (choices[kOffsetField].mode << 4) |
                                          (choices[kMatchLengthField].mode << 2)));
  for (const FieldChoice& fc : choices) out.insert(out.end(), fc.description.begin(), fc.description.end());

  auto coder = std::make_unique_for_overwrite<SequenceCoder>();  // tables filled when built
  bool allFse = true;
  for (unsigned f = 0; f < 3; ++f) {
    const SeqTableSetup& setup = choices[f].setup;
    coder->rle[f] = setup.kind == SeqTableKind::rle;
    if (!coder->rle[f]) fseBuildCTable(&coder->tables[f], setup.norm.data(), setup.maxSV, setup.tableLog);
    allFse = allFse && !coder->rle[f];
  }
  std::copy(LL_bits.begin(), LL_bits.end(), coder->literalLengthBits);
  std::copy(ML_bits.begin(), ML_bits.end(), coder->matchLengthBits);
  thread_local std::vector<std::uint8_t> scratch;
  const std::size_t capacity = count * kMaxBytesPerSequence + kFlushSlack;
  if (scratch.size() < capacity) scratch.resize(capacity);
  const std::size_t streamSize =
      chooseEncoder(allFse)(scratch.data(), capacity, sequences.data(), count, codes.data(), *coder);
  out.insert(out.end(), scratch.data(), scratch.data() + streamSize);

  tables.sequenceTablesValid = true;
  for (unsigned f = 0; f < 3; ++f) tables.sequenceTables[f] = choices[f].setup;
}

}  // namespace drux::pack
