// Builders of Huffman tree descriptions and literal streams for the decoder tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "entropy/fse.h"
#include "entropy/huffman.h"
#include "entropy_test_support.h"

namespace drux::test {

// Direct description: h = 127 + stated weights, then two weights per byte, high nibble
// first. `weights` lists every symbol's weight; the last one is left implied.
inline std::vector<std::uint8_t> directDescription(const std::vector<std::uint8_t>& weights) {
  const std::size_t stated = weights.size() - 1;
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(127 + stated)};
  for (std::size_t n = 0; n < stated; n += 2) {
    const std::uint8_t low = n + 1 < stated ? weights[n + 1] : 0;
    bytes.push_back(static_cast<std::uint8_t>((weights[n] << 4) | low));
  }
  return bytes;
}

// The counts 16, 8, 4, 4 at table log 5: weights 0 to 3.
inline const std::vector<std::uint8_t> kWeightsTableDescription = {0x04, 0x62, 0x22, 0xE5, 0x03};
inline const std::vector<std::int16_t> kWeightsTableCounts = {16, 8, 4, 4};

// FSE-compressed description of the stated weights (every weight but the last, each 0
// to 3, at least 2 of them), under the description `table` with the counts `counts`.
inline std::vector<std::uint8_t> fseDescription(const std::vector<std::uint8_t>& weights,
                                                const std::vector<std::uint8_t>& table = kWeightsTableDescription,
                                                const std::vector<std::int16_t>& counts = kWeightsTableCounts,
                                                unsigned tableLog = 5) {
  static FseDTable dt;
  alignas(8) static std::uint8_t workspace[kFseBuildWorkspaceSize];
  FSE_buildDTable_wksp(&dt, counts.data(), static_cast<unsigned>(counts.size() - 1), tableLog, workspace,
                       sizeof workspace);
  const std::vector<std::uint8_t> stated(weights.begin(), weights.end() - 1);
  const std::vector<std::uint8_t> stream = fseEncodeTwoStates(dt.cells, tableLog, stated);
  std::vector<std::uint8_t> bytes(1 + table.size() + stream.size());
  bytes[0] = static_cast<std::uint8_t>(table.size() + stream.size());
  std::copy(table.begin(), table.end(), bytes.begin() + 1);
  std::copy(stream.begin(), stream.end(), bytes.begin() + 1 + static_cast<std::ptrdiff_t>(table.size()));
  return bytes;
}

inline unsigned tableLogOf(const std::vector<std::uint8_t>& weights) {
  std::uint32_t total = 0;
  for (std::uint8_t w : weights) total += w ? 1u << (w - 1) : 0;
  unsigned log = 0;
  while ((1u << log) < total) ++log;
  return log;
}

// Four streams behind their jump table: streams 1 to 3 take (n + 3) / 4 symbols each.
inline std::vector<std::uint8_t> encodeFourStreams(const std::vector<std::pair<std::uint32_t, unsigned>>& codes,
                                                   const std::vector<std::uint8_t>& data) {
  const std::size_t segment = (data.size() + 3) / 4;
  std::vector<std::uint8_t> streams[4];
  for (std::size_t s = 0; s < 4; ++s) {
    const std::size_t begin = std::min(data.size(), s * segment);
    const std::size_t end = s == 3 ? data.size() : std::min(data.size(), begin + segment);
    streams[s] = huffmanEncode(codes, data.data() + begin, end - begin);
  }
  std::vector<std::uint8_t> out;
  for (std::size_t s = 0; s < 3; ++s) {
    out.push_back(static_cast<std::uint8_t>(streams[s].size()));
    out.push_back(static_cast<std::uint8_t>(streams[s].size() >> 8));
  }
  for (const auto& stream : streams) out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// Random literals drawn with a skew towards short codes, like real text.
inline std::vector<std::uint8_t> randomLiterals(std::mt19937& rng, const std::vector<std::uint8_t>& weights,
                                                std::size_t count) {
  std::vector<std::uint8_t> pool;
  for (std::size_t s = 0; s < weights.size(); ++s) {
    for (unsigned i = 0; weights[s] != 0 && i < (1u << (weights[s] - 1)); ++i) pool.push_back(static_cast<std::uint8_t>(s));
  }
  std::vector<std::uint8_t> data(count);
  for (auto& d : data) d = pool[randomBelow(rng, static_cast<unsigned>(pool.size()))];
  return data;
}

}  // namespace drux::test
