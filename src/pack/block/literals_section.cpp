#include "pack/block/literals_section.h"

#include <limits>

#include "pack/entropy/histogram.h"

namespace drux::pack {
namespace {

constexpr std::size_t kMaxOneByteCount = 31;     // 5-bit size
constexpr std::size_t kMaxTwoByteCount = 4095;   // 12-bit size
constexpr std::size_t kMaxMediumSize = 16383;    // 14-bit sizes
// Four streams need two symbols in each of the first three; fewer cannot be split.
constexpr std::size_t kMinFourStreamCount = 6;

void appendLE(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void writeRawOrRleHeader(std::vector<std::uint8_t>& out, unsigned type, std::size_t count) {
  if (count <= kMaxOneByteCount) {
    appendLE(out, type | (count << 3), 1);
  } else if (count <= kMaxTwoByteCount) {
    appendLE(out, type | (1u << 2) | (count << 4), 2);
  } else {
    appendLE(out, type | (3u << 2) | (count << 4), 3);
  }
}

void writeCompressedHeader(std::vector<std::uint8_t>& out, unsigned type, std::size_t regenerated,
                           std::size_t compressed, bool fourStreams) {
  const std::uint64_t regen = regenerated;
  const std::uint64_t comp = compressed;
  if (!fourStreams) {
    appendLE(out, type | (0u << 2) | (regen << 4) | (comp << 14), 3);
  } else if (regen <= kMaxSmallLiteralsSize && comp <= kMaxSmallLiteralsSize) {
    appendLE(out, type | (1u << 2) | (regen << 4) | (comp << 14), 3);
  } else if (regen <= kMaxMediumSize && comp <= kMaxMediumSize) {
    appendLE(out, type | (2u << 2) | (regen << 4) | (comp << 18), 4);
  } else {
    appendLE(out, type | (3u << 2) | (regen << 4) | (comp << 22), 5);
  }
}

struct Candidate {
  LiteralsKind kind = LiteralsKind::raw;
  bool fourStreams = false;
  std::size_t size = std::numeric_limits<std::size_t>::max();  // header included
  std::vector<std::uint8_t> payload;                           // Huffman forms only
  HufCTable table{};
};

bool admitted(LiteralsChoice choice, LiteralsKind kind, bool fourStreams) {
  switch (choice) {
    case LiteralsChoice::automatic: return true;
    case LiteralsChoice::raw: return kind == LiteralsKind::raw;
    case LiteralsChoice::rle: return kind == LiteralsKind::rle;
    case LiteralsChoice::huffman1Stream: return kind == LiteralsKind::huffman1Stream && !fourStreams;
    case LiteralsChoice::huffman4Stream: return kind == LiteralsKind::huffman4Stream && fourStreams;
    case LiteralsChoice::treeless: return kind == LiteralsKind::treeless;
  }
  return false;
}

}  // namespace

std::size_t rawLiteralsHeaderSize(std::size_t count) {
  return count <= kMaxOneByteCount ? 1 : count <= kMaxTwoByteCount ? 2 : 3;
}

std::size_t compressedLiteralsHeaderSize(std::size_t regenerated, std::size_t compressed, bool fourStreams) {
  if (!fourStreams || (regenerated <= kMaxSmallLiteralsSize && compressed <= kMaxSmallLiteralsSize)) return 3;
  return regenerated <= kMaxMediumSize && compressed <= kMaxMediumSize ? 4 : 5;
}

LiteralsKind writeLiteralsSection(std::vector<std::uint8_t>& out, const std::uint8_t* literals, std::size_t count,
                                  LiteralsChoice choice, FrameTables& tables) {
  // Every legal form is built; the forced choice wins if it could be built, the
  // smallest otherwise.
  Candidate best;
  Candidate bestForced;
  const auto consider = [&](Candidate&& c) {
    if (admitted(choice, c.kind, c.fourStreams) && c.size < bestForced.size) bestForced = c;
    if (c.size < best.size) best = std::move(c);
  };
  consider(Candidate{LiteralsKind::raw, false, rawLiteralsHeaderSize(count) + count, {}, {}});

  if (count > 0) {
    unsigned counts[kHufMaxSymbolValue + 1] = {};
    unsigned maxSV = 0;
    countBytes(counts, &maxSV, literals, count);
    unsigned distinct = 0;
    for (unsigned s = 0; s <= maxSV; ++s) distinct += counts[s] != 0;
    if (distinct == 1) consider(Candidate{LiteralsKind::rle, false, rawLiteralsHeaderSize(count) + 1, {}, {}});

    const std::size_t capacity = 2 * count + kHufMaxDescriptionSize + 64;
    for (const bool fourStreams : {false, true}) {
      if (fourStreams ? count < kMinFourStreamCount : count > kMaxSmallLiteralsSize) continue;
      if (distinct >= 2) {
        Candidate c;
        c.kind = fourStreams ? LiteralsKind::huffman4Stream : LiteralsKind::huffman1Stream;
        c.fourStreams = fourStreams;
        c.payload.resize(capacity);
        const DecodeResult size = hufCompress(c.payload.data(), capacity, literals, count, fourStreams, &c.table);
        if (!isError(size) && (fourStreams || size <= kMaxSmallLiteralsSize)) {
          c.payload.resize(size);
          c.size = compressedLiteralsHeaderSize(count, size, fourStreams) + size;
          consider(std::move(c));
        }
      }
      if (tables.huffmanValid &&
          hufEstimateBits(&tables.huffman, counts, maxSV) != std::numeric_limits<std::uint64_t>::max()) {
        Candidate c;
        c.kind = LiteralsKind::treeless;
        c.fourStreams = fourStreams;
        c.payload.resize(capacity);
        const DecodeResult size =
            fourStreams ? hufCompress4XUsingCTable(c.payload.data(), capacity, literals, count, &tables.huffman)
                        : hufCompress1XUsingCTable(c.payload.data(), capacity, literals, count, &tables.huffman);
        if (!isError(size) && (fourStreams || size <= kMaxSmallLiteralsSize)) {
          c.payload.resize(size);
          c.size = compressedLiteralsHeaderSize(count, size, fourStreams) + size;
          consider(std::move(c));
        }
      }
    }
  }

  const Candidate& chosen = bestForced.size != std::numeric_limits<std::size_t>::max() ? bestForced : best;
  switch (chosen.kind) {
    case LiteralsKind::raw:
      writeRawOrRleHeader(out, 0, count);
      out.insert(out.end(), literals, literals + count);
      break;
    case LiteralsKind::rle:
      writeRawOrRleHeader(out, 1, count);
      out.push_back(literals[0]);
      break;
    case LiteralsKind::huffman1Stream:
    case LiteralsKind::huffman4Stream:
    case LiteralsKind::treeless: {
      const unsigned type = chosen.kind == LiteralsKind::treeless ? 3 : 2;
      writeCompressedHeader(out, type, count, chosen.payload.size(), chosen.fourStreams);
      out.insert(out.end(), chosen.payload.begin(), chosen.payload.end());
      if (chosen.kind != LiteralsKind::treeless) {
        tables.huffman = chosen.table;
        tables.huffmanValid = true;
      }
      break;
    }
  }
  return chosen.kind;
}

}  // namespace drux::pack
