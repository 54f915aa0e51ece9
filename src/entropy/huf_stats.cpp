// Reading a Huffman tree description into weights: direct (four bits each) or
// FSE-compressed, then the checks that make the weights a complete prefix code.

#include <bit>

#include "entropy/fse.h"
#include "entropy/huffman.h"

namespace drux {
namespace {

constexpr unsigned kDirectWeightsHeader = 128;  // header bytes from here on state h - 127 direct weights
// FSE-compressed weights use small tables: there are at most 13 distinct weights.
constexpr unsigned kWeightsMaxTableLog = 6;

}  // namespace

DecodeResult HUF_readStats(std::uint8_t* huffWeight, std::size_t hwSize, std::uint32_t* rankStats,
                           std::uint32_t* nbSymbolsPtr, std::uint32_t* tableLogPtr, const void* src,
                           std::size_t srcSize, void* workspace, std::size_t workspaceSize, bool bmi2) {
  if (srcSize == 0) return makeError(ErrorCode::corruptionDetected);
  const auto* ip = static_cast<const std::uint8_t*>(src);
  const unsigned header = ip[0];
  std::size_t statedWeights = 0;
  std::size_t descriptionBytes = 0;

  if (header >= kDirectWeightsHeader) {
    statedWeights = header - (kDirectWeightsHeader - 1);
    descriptionBytes = (statedWeights + 1) / 2;
    if (descriptionBytes + 1 > srcSize) return makeError(ErrorCode::corruptionDetected);
    if (statedWeights >= hwSize) return makeError(ErrorCode::corruptionDetected);
    for (std::size_t n = 0; n < statedWeights; n += 2) {
      huffWeight[n] = ip[n / 2 + 1] >> 4;
      huffWeight[n + 1] = ip[n / 2 + 1] & 15;  // the odd count's spare nibble is overwritten below
    }
  } else {
    descriptionBytes = header;
    if (descriptionBytes + 1 > srcSize) return makeError(ErrorCode::corruptionDetected);
    const DecodeResult decoded = FSE_decompress_wksp_bmi2(huffWeight, hwSize - 1, ip + 1, descriptionBytes,
                                                          kWeightsMaxTableLog, workspace, workspaceSize, bmi2);
    DRUX_FORWARD_IF_ERROR(decoded);
    statedWeights = static_cast<std::size_t>(decoded);
    if (statedWeights == 0) return makeError(ErrorCode::corruptionDetected);
  }

  for (unsigned w = 0; w <= kHufTableLogMax; ++w) rankStats[w] = 0;
  std::uint32_t weightTotal = 0;
  for (std::size_t n = 0; n < statedWeights; ++n) {
    if (huffWeight[n] > kHufTableLogMax) return makeError(ErrorCode::corruptionDetected);
    ++rankStats[huffWeight[n]];
    weightTotal += (std::uint32_t{1} << huffWeight[n]) >> 1;
  }
  if (weightTotal == 0) return makeError(ErrorCode::corruptionDetected);

  const unsigned tableLog = static_cast<unsigned>(std::bit_width(weightTotal));  // floor(log2) + 1
  if (tableLog > kHufTableLogMax) return makeError(ErrorCode::corruptionDetected);
  // The implied last weight completes the total to 2^tableLog, so the rest must be a
  // power of two.
  const std::uint32_t rest = (std::uint32_t{1} << tableLog) - weightTotal;
  if (!std::has_single_bit(rest)) return makeError(ErrorCode::corruptionDetected);
  const auto lastWeight = static_cast<std::uint8_t>(std::bit_width(rest));
  huffWeight[statedWeights] = lastWeight;
  ++rankStats[lastWeight];

  // The longest codes come in sibling pairs.
  if (rankStats[1] < 2 || (rankStats[1] & 1) != 0) return makeError(ErrorCode::corruptionDetected);

  *nbSymbolsPtr = static_cast<std::uint32_t>(statedWeights + 1);
  *tableLogPtr = tableLog;
  return descriptionBytes + 1;
}

}  // namespace drux
