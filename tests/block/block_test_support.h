// Hand-built compressed blocks for the block decoder's tests: literals sections, sequences
// sections over predefined or RLE tables (encoded by walking the decoding tables
// backward), and a decoding context set up as the frame layer would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "backward_stream_builder.h"
#include "entropy/sequence_codes.h"
#include "entropy/sequence_table.h"
#include "segment_stream/decoding_context.h"

namespace drux::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out;
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Literals section headers. Raw and RLE pick the smallest header unless told otherwise.
inline Bytes literalsHeader(unsigned type, std::size_t count, std::optional<unsigned> sizeFormat = std::nullopt) {
  const unsigned sf = sizeFormat ? *sizeFormat : count < 32 ? 0 : count < 4096 ? 1 : 3;
  const auto c = static_cast<std::uint32_t>(count);
  switch (sf) {
    case 0:
    case 2:
      return {static_cast<std::uint8_t>(type | (sf << 2) | (c << 3))};
    case 1: {
      const std::uint32_t v = type | (1u << 2) | (c << 4);
      return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    default: {
      const std::uint32_t v = type | (3u << 2) | (c << 4);
      return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
    }
  }
}

inline Bytes rawLiterals(std::span<const std::uint8_t> literals, std::optional<unsigned> sizeFormat = std::nullopt) {
  Bytes out = literalsHeader(0, literals.size(), sizeFormat);
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

inline Bytes rleLiterals(std::uint8_t value, std::size_t count) {
  Bytes out = literalsHeader(1, count);
  out.push_back(value);
  return out;
}

// Compressed or treeless header: sizeFormat 0 (one stream) to 3.
inline Bytes huffmanLiteralsHeader(bool treeless, unsigned sizeFormat, std::size_t count, std::size_t compressedSize) {
  const std::uint64_t v = (treeless ? 3u : 2u) | (sizeFormat << 2) |
                          (static_cast<std::uint64_t>(count) << 4) |
                          (static_cast<std::uint64_t>(compressedSize) << (sizeFormat <= 1 ? 14 : sizeFormat == 2 ? 18 : 22));
  const std::size_t size = sizeFormat <= 1 ? 3 : sizeFormat == 2 ? 4 : 5;
  Bytes out;
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// One sequence as the format codes it. offsetValue 1 to 3 names a repeat offset; above 3
// it is the distance plus 3.
struct TestSequence {
  std::uint32_t litLength;
  std::uint32_t matchLength;
  std::uint32_t offsetValue;
};
inline TestSequence withDistance(std::uint32_t litLength, std::uint32_t matchLength, std::uint32_t distance) {
  return {litLength, matchLength, distance + 3};
}

struct CodedValue {
  unsigned code;
  std::uint32_t extra;
  unsigned nbExtra;
};

inline CodedValue codeOf(const std::uint32_t* base, const std::uint8_t* bits, unsigned maxCode, std::uint32_t value) {
  unsigned code = 0;
  for (unsigned c = 0; c <= maxCode; ++c) {
    if (base[c] <= value) code = c;
  }
  return {code, value - base[code], bits[code]};
}
inline CodedValue llCode(std::uint32_t v) { return codeOf(LL_base.data(), LL_bits.data(), kMaxLL, v); }
inline CodedValue mlCode(std::uint32_t v) { return codeOf(ML_base.data(), ML_bits.data(), kMaxML, v); }
inline CodedValue ofCode(std::uint32_t offsetValue) {
  const unsigned code = 31u - static_cast<unsigned>(__builtin_clz(offsetValue));
  return {code, offsetValue - (1u << code), code};
}

// A table the test encodes against: the predefined one of its code, or an RLE table.
struct TableChoice {
  unsigned mode;             // 0 predefined, 1 RLE, 3 repeat (the table passed is reused)
  const SeqTable* table;
  std::uint8_t rleSymbol = 0;
};

inline const SeqTable* rleTable(const std::uint32_t* base, const std::uint8_t* bits, unsigned symbol) {
  static SeqTable tables[3][64];
  const int which = base == LL_base.data() ? 0 : base == OF_base.data() ? 1 : 2;
  SeqTable* t = &tables[which][symbol];
  DRUX_buildSeqRleTable(t, symbol, base[symbol], bits[symbol]);
  return t;
}
inline TableChoice predefinedLL() { return {0, &LL_defaultDTable}; }
inline TableChoice predefinedOF() { return {0, &OF_defaultDTable}; }
inline TableChoice predefinedML() { return {0, &ML_defaultDTable}; }
inline TableChoice rleLL(unsigned code) { return {1, rleTable(LL_base.data(), LL_bits.data(), code), static_cast<std::uint8_t>(code)}; }
inline TableChoice rleOF(unsigned code) { return {1, rleTable(OF_base.data(), OF_bits.data(), code), static_cast<std::uint8_t>(code)}; }
inline TableChoice rleML(unsigned code) { return {1, rleTable(ML_base.data(), ML_bits.data(), code), static_cast<std::uint8_t>(code)}; }

// The cell states that make `table` emit the codes in order, and the bits of each state
// update. Every symbol's cells split the next-state range [0, 2^tableLog) between them,
// so walking backward from any cell of the last symbol always succeeds.
struct StatePath {
  std::vector<std::uint32_t> states;
  std::vector<std::uint32_t> updateBits;
};

inline StatePath statePath(const SeqTable& table, const std::uint32_t* base, const std::uint8_t* bits,
                           const std::vector<unsigned>& codes) {
  const std::uint32_t size = 1u << table.tableLog;
  auto holds = [&](std::uint32_t cell, unsigned code) {
    return table.cells[cell].baseValue == base[code] && table.cells[cell].nbAdditionalBits == bits[code];
  };
  StatePath path;
  const std::size_t n = codes.size();
  path.states.assign(n, ~0u);
  path.updateBits.assign(n, 0);
  for (std::uint32_t u = 0; u < size; ++u) {
    if (holds(u, codes[n - 1])) {
      path.states[n - 1] = u;
      break;
    }
  }
  for (std::size_t i = n - 1; i-- > 0;) {
    const std::uint32_t next = path.states[i + 1];
    for (std::uint32_t u = 0; u < size; ++u) {
      const SeqSymbol& c = table.cells[u];
      if (holds(u, codes[i]) && next >= c.nextState && next < c.nextState + (1u << c.nbBits)) {
        path.states[i] = u;
        path.updateBits[i] = next - c.nextState;
        break;
      }
    }
  }
  return path;
}

struct SequencesOptions {
  unsigned unreadBits = 0;   // bits left in the stream after the last sequence
  bool emptyStream = false;  // announce the sequences but give no bit stream
};

// The bit stream of the sequences alone.
inline Bytes sequenceStream(const std::vector<TestSequence>& seqs, const TableChoice& ll, const TableChoice& of,
                            const TableChoice& ml, unsigned unreadBits = 0) {
  std::vector<CodedValue> lls, ofs, mls;
  std::vector<unsigned> llCodes, ofCodes, mlCodes;
  for (const TestSequence& s : seqs) {
    lls.push_back(llCode(s.litLength));
    mls.push_back(mlCode(s.matchLength));
    ofs.push_back(ofCode(s.offsetValue));
    llCodes.push_back(lls.back().code);
    mlCodes.push_back(mls.back().code);
    ofCodes.push_back(ofs.back().code);
  }
  const StatePath llPath = statePath(*ll.table, LL_base.data(), LL_bits.data(), llCodes);
  const StatePath ofPath = statePath(*of.table, OF_base.data(), OF_bits.data(), ofCodes);
  const StatePath mlPath = statePath(*ml.table, ML_base.data(), ML_bits.data(), mlCodes);

  BackwardStreamBuilder bits;
  bits.add(llPath.states[0], ll.table->tableLog);
  bits.add(ofPath.states[0], of.table->tableLog);
  bits.add(mlPath.states[0], ml.table->tableLog);
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    bits.add(ofs[i].extra, ofs[i].nbExtra);
    bits.add(mls[i].extra, mls[i].nbExtra);
    bits.add(lls[i].extra, lls[i].nbExtra);
    if (i + 1 < seqs.size()) {
      bits.add(llPath.updateBits[i], ll.table->cells[llPath.states[i]].nbBits);
      bits.add(mlPath.updateBits[i], ml.table->cells[mlPath.states[i]].nbBits);
      bits.add(ofPath.updateBits[i], of.table->cells[ofPath.states[i]].nbBits);
    }
  }
  for (unsigned i = 0; i < unreadBits; ++i) bits.add(1, 1);
  return bits.finish();
}

inline Bytes sequenceCount(std::size_t nbSeq) {
  if (nbSeq < 128) return {static_cast<std::uint8_t>(nbSeq)};
  if (nbSeq < 0x7F00) return {static_cast<std::uint8_t>(0x80 + (nbSeq >> 8)), static_cast<std::uint8_t>(nbSeq)};
  const std::size_t v = nbSeq - 0x7F00;
  return {0xFF, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

// A whole sequences section: count, modes, RLE bytes and the bit stream.
inline Bytes sequencesSection(const std::vector<TestSequence>& seqs, const TableChoice& ll, const TableChoice& of,
                              const TableChoice& ml, const SequencesOptions& options = {}) {
  Bytes out = sequenceCount(seqs.size());
  if (seqs.empty()) return out;
  out.push_back(static_cast<std::uint8_t>((ll.mode << 6) | (of.mode << 4) | (ml.mode << 2)));
  for (const TableChoice* t : {&ll, &of, &ml}) {
    if (t->mode == 1) out.push_back(t->rleSymbol);
  }
  if (!options.emptyStream) {
    const Bytes stream = sequenceStream(seqs, ll, of, ml, options.unreadBits);
    out.insert(out.end(), stream.begin(), stream.end());
  }
  return out;
}

// Predefined tables for every code: any sequence can be coded.
inline Bytes predefinedSequences(const std::vector<TestSequence>& seqs, const SequencesOptions& options = {}) {
  return sequencesSection(seqs, predefinedLL(), predefinedOF(), predefinedML(), options);
}

// A context as the frame layer leaves it at the start of a frame.
struct ContextDeleter {
  void operator()(DecodingContext* dctx) const { freeDecodingContext(dctx); }
};
using ContextPtr = std::unique_ptr<DecodingContext, ContextDeleter>;

inline ContextPtr frameContext(const std::uint8_t* historyStart, std::uint32_t blockSizeMax = kBlockSizeLimit) {
  ContextPtr dctx(createDecodingContext());
  resetDecodingContext(dctx.get(), historyStart);
  dctx->frameHeader.blockSizeMax = blockSizeMax;
  dctx->frameHeader.windowSize = blockSizeMax;
  dctx->frameHeader.frameContentSize = kContentSizeUnknown;
  return dctx;
}

inline unsigned below(std::mt19937& rng, std::size_t bound) { return static_cast<unsigned>(rng() % bound); }

inline Bytes randomBytes(std::mt19937& rng, std::size_t n, unsigned alphabet = 256) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

}  // namespace drux::test
