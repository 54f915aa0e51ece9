#include "pack/block/literals_section.h"

#include <algorithm>
#include <array>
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

// A literals form with its expected size; Huffman forms are only coded once chosen.
struct Candidate {
  LiteralsKind kind = LiteralsKind::raw;
  bool fourStreams = false;
  std::uint64_t size = std::numeric_limits<std::uint64_t>::max();  // header included
  const HufCTable* table = nullptr;  // Huffman forms: the table the streams are coded with
  std::size_t descriptionSize = 0;   // new tables only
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

// Scratch for coding Huffman streams: grown, never shrunk, so that blocks after the
// first pay neither allocation nor clearing.
std::vector<std::uint8_t>& codingScratch(std::size_t capacity) {
  thread_local std::vector<std::uint8_t> scratch;
  if (scratch.size() < capacity) scratch.resize(capacity);
  return scratch;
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
                                  LiteralsChoice choice, FrameTables& tables, unsigned shortestCodeLimit) {
  // Every legal form is sized from the literals' counts; the forced choice comes first if
  // it exists, then the others from the smallest. Huffman forms are coded in that order
  // until one codes within its limits; raw always does.
  std::vector<Candidate> candidates;
  candidates.push_back(Candidate{LiteralsKind::raw, false, rawLiteralsHeaderSize(count) + count, nullptr, 0});

  HufCTable newTable{};
  std::uint8_t description[kHufMaxDescriptionSize];
  std::size_t descriptionSize = 0;
  if (count > 0) {
    unsigned counts[kHufMaxSymbolValue + 1] = {};
    unsigned maxSV = 0;
    const unsigned largest = countBytes(counts, &maxSV, literals, count);
    if (largest == count) candidates.push_back(Candidate{LiteralsKind::rle, false, rawLiteralsHeaderSize(count) + 1, nullptr, 0});

    bool newTableOk = false;
    if (largest < count) {
      // A shorter limit flattens the code: the streams grow a little, but the description
      // may shrink by more (fewer distinct weights to state), mostly in small blocks. With
      // the format's limit alone, this builds just the one table.
      std::uint64_t cheapest = std::numeric_limits<std::uint64_t>::max();
      const bool fourStreams = count >= kMinFourStreamCount;
      std::array<HufCTable, kHufMaxCodeLength> limited;
      if (!isError(hufBuildCTables(limited.data(), counts, maxSV, shortestCodeLimit, kHufMaxCodeLength))) {
        for (unsigned limit = shortestCodeLimit; limit <= kHufMaxCodeLength; ++limit) {
          const HufCTable& table = limited[limit - shortestCodeLimit];
          if (table.tableLog == 0) continue;  // too short a limit for these literals
          std::uint8_t tableDescription[kHufMaxDescriptionSize];
          const DecodeResult written = hufWriteCTable(tableDescription, sizeof tableDescription, &table);
          if (isError(written)) continue;
          const std::uint64_t streams = hufEstimateStreamsSize(&table, counts, maxSV, fourStreams);
          if (streams == std::numeric_limits<std::uint64_t>::max() || written + streams >= cheapest) continue;
          cheapest = written + streams;
          newTable = table;
          std::copy(tableDescription, tableDescription + written, description);
          descriptionSize = written;
          newTableOk = true;
        }
      }
    }
    for (const bool fourStreams : {false, true}) {
      if (fourStreams ? count < kMinFourStreamCount : count > kMaxSmallLiteralsSize) continue;
      const auto add = [&](LiteralsKind kind, const HufCTable* table, std::size_t tableBytes) {
        const std::uint64_t streams = hufEstimateStreamsSize(table, counts, maxSV, fourStreams);
        if (streams == std::numeric_limits<std::uint64_t>::max()) return;
        const std::uint64_t payload = tableBytes + streams;
        if (!fourStreams && payload > kMaxSmallLiteralsSize) return;
        candidates.push_back(
            Candidate{kind, fourStreams, compressedLiteralsHeaderSize(count, payload, fourStreams) + payload, table,
                      tableBytes});
      };
      if (newTableOk) add(fourStreams ? LiteralsKind::huffman4Stream : LiteralsKind::huffman1Stream, &newTable, descriptionSize);
      if (tables.huffmanValid) add(LiteralsKind::treeless, &tables.huffman, 0);
    }
  }

  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    const bool aForced = choice != LiteralsChoice::automatic && admitted(choice, a.kind, a.fourStreams);
    const bool bForced = choice != LiteralsChoice::automatic && admitted(choice, b.kind, b.fourStreams);
    if (aForced != bForced) return aForced;
    return a.size < b.size;
  });
  for (const Candidate& c : candidates) {
    switch (c.kind) {
      case LiteralsKind::raw:
        writeRawOrRleHeader(out, 0, count);
        out.insert(out.end(), literals, literals + count);
        return c.kind;
      case LiteralsKind::rle:
        writeRawOrRleHeader(out, 1, count);
        out.push_back(literals[0]);
        return c.kind;
      case LiteralsKind::huffman1Stream:
      case LiteralsKind::huffman4Stream:
      case LiteralsKind::treeless: {
        // Every literal has a code in the candidate's table: hufEstimateStreamsSize
        // turned down the tables without one.
        const std::size_t capacity = hufCoveredLiteralsBound(count);
        std::vector<std::uint8_t>& scratch = codingScratch(capacity);
        const DecodeResult streams =
            hufCompressCoveredLiterals(scratch.data(), capacity, literals, count, c.table, c.fourStreams);
        if (isError(streams)) continue;
        const std::size_t payload = c.descriptionSize + streams;
        if (!c.fourStreams && payload > kMaxSmallLiteralsSize) continue;
        const unsigned type = c.kind == LiteralsKind::treeless ? 3 : 2;
        writeCompressedHeader(out, type, count, payload, c.fourStreams);
        out.insert(out.end(), description, description + c.descriptionSize);
        out.insert(out.end(), scratch.data(), scratch.data() + streams);
        if (c.kind != LiteralsKind::treeless) {
          tables.huffman = newTable;
          tables.huffmanValid = true;
        }
        return c.kind;
      }
    }
  }
  return LiteralsKind::raw;  // not reached: the raw candidate always writes
}

}  // namespace drux::pack
