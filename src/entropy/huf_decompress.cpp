// Huffman literal decoding entry points: choice of table kind, and the two CPU variants
// of the stream decoders, both compiled from huf_decode_loops.h.

#include "common/cpu_variants.h"
#include "entropy/huf_decode_loops.h"
#include "entropy/huffman.h"

namespace drux {
namespace {

using Decompress = DecodeResult (*)(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, const HufDTable*);

// Each expansion is a real function whose address can go into the dispatch tables below; noinline
// keeps the large loop out of its callers.
#define DRUX_HUF_GENERIC(Name, Body, Cells)                                                                    \
  [[gnu::noinline]] DecodeResult Name##Generic(std::uint8_t* dst, std::size_t dstSize, const std::uint8_t* src, \
                                               std::size_t srcSize, const HufDTable* dt) {                      \
    return Body<Cells>(dst, dstSize, src, srcSize, dt);                                                         \
  }
#if DRUX_HAVE_BMI2_VARIANT
// The target attribute reaches the loops only because the bodies are always_inline: they are
// compiled again inside this function, with BMI2 allowed.
#define DRUX_HUF_VARIANTS(Name, Body, Cells)                                                                   \
  DRUX_HUF_GENERIC(Name, Body, Cells)                                                                          \
  [[gnu::noinline, gnu::target("bmi,bmi2")]] DecodeResult Name##Bmi2(                                           \
      std::uint8_t* dst, std::size_t dstSize, const std::uint8_t* src, std::size_t srcSize, const HufDTable* dt) { \
    return Body<Cells>(dst, dstSize, src, srcSize, dt);                                                         \
  }
#else
// Without BMI2 code the flag, never set by the context here, picks the generic loop too.
#define DRUX_HUF_VARIANTS(Name, Body, Cells) \
  DRUX_HUF_GENERIC(Name, Body, Cells)        \
  constexpr Decompress Name##Bmi2 = Name##Generic;
#endif

// In the names, 1X or 4X is the number of streams and the final 1 or 2 the most symbols a cell can
// hold.
DRUX_HUF_VARIANTS(decompress1X1, decompress1XBody, SingleSymbolCells)
DRUX_HUF_VARIANTS(decompress1X2, decompress1XBody, DoubleSymbolCells)
DRUX_HUF_VARIANTS(decompress4X1, decompress4XBody, SingleSymbolCells)
DRUX_HUF_VARIANTS(decompress4X2, decompress4XBody, DoubleSymbolCells)
#undef DRUX_HUF_VARIANTS
#undef DRUX_HUF_GENERIC

// [table kind][bmi2]
constexpr Decompress kDecompress1X[2][2] = {{decompress1X1Generic, decompress1X1Bmi2},
                                            {decompress1X2Generic, decompress1X2Bmi2}};
constexpr Decompress kDecompress4X[2][2] = {{decompress4X1Generic, decompress4X1Bmi2},
                                            {decompress4X2Generic, decompress4X2Bmi2}};

// Gives the row of the dispatch tables. The kind was recorded by whichever builder filled dt, and
// a loop of the other kind would misread the cells.
unsigned kindIndex(const HufDTable* dt) { return dt->kind == HufTableKind::doubleSymbol ? 1 : 0; }

// A cost model in two parts: a fixed price for building the table and a price for each 256 bytes
// of output.
struct AlgoTime {
  std::uint32_t tableTime;
  std::uint32_t decode256Time;
};

// Measured costs of building a table and of decoding 256 symbols, single-symbol then
// double-symbol, by compression ratio in sixteenths (Q).
constexpr AlgoTime algoTime[16][2] = {
    {{0, 0}, {1, 1}},           {{0, 0}, {1, 1}},           {{150, 216}, {381, 119}},  {{170, 205}, {514, 112}},
    {{177, 199}, {539, 110}},   {{197, 194}, {644, 107}},   {{221, 192}, {735, 107}},  {{256, 189}, {881, 106}},
    {{359, 188}, {1167, 109}},  {{582, 187}, {1570, 114}},  {{688, 187}, {1712, 122}}, {{825, 186}, {1965, 136}},
    {{976, 185}, {2131, 150}},  {{1180, 186}, {2070, 175}}, {{1377, 185}, {1731, 202}}, {{1412, 185}, {1695, 202}},
};

}  // namespace

// Returns 1 for the double-symbol table, 0 for the single-symbol one. For 65536 bytes from 32768,
// q is 8 and d256 is 256: single costs 359 + 188 * 256 = 48487, double 29071 + 908 = 29979, so
// double wins. For 1024 bytes from 512 it is 1111 against 1653, and single wins.
unsigned HUF_selectDecoder(std::size_t dstSize, std::size_t cSrcSize) {
  // The first test keeps q within the 16 rows and also catches dstSize 0 before the division.
  const std::size_t q = cSrcSize >= dstSize ? 15 : cSrcSize * 16 / dstSize;
  // Below 256 bytes this is 0 and only the build costs count, which are lower for the
  // single-symbol table in every row.
  const std::size_t d256 = dstSize >> 8;
  const std::size_t singleTime = algoTime[q][0].tableTime + algoTime[q][0].decode256Time * d256;
  std::size_t doubleTime = algoTime[q][1].tableTime + algoTime[q][1].decode256Time * d256;
  doubleTime += doubleTime >> 5;  // the double-symbol table costs more memory traffic
  return doubleTime < singleTime ? 1 : 0;
}

// cSrc starts at the bitstream itself, after any tree description. Pass bmi2 only when the CPU has
// it, since the flag directly selects code built with those instructions.
DecodeResult HUF_decompress1X_usingDTable(void* dst, std::size_t dstSize, const void* cSrc, std::size_t cSrcSize,
                                          const HufDTable* dt, bool bmi2) {
  return kDecompress1X[kindIndex(dt)][bmi2 ? 1 : 0](static_cast<std::uint8_t*>(dst), dstSize,
                                                    static_cast<const std::uint8_t*>(cSrc), cSrcSize, dt);
}

// cSrc starts at the jump table. The output is split into rounded-up quarters with the remainder
// last: 10 bytes become 3, 3, 3 and 1.
DecodeResult HUF_decompress4X_usingDTable(void* dst, std::size_t dstSize, const void* cSrc, std::size_t cSrcSize,
                                          const HufDTable* dt, bool bmi2) {
  return kDecompress4X[kindIndex(dt)][bmi2 ? 1 : 0](static_cast<std::uint8_t*>(dst), dstSize,
                                                    static_cast<const std::uint8_t*>(cSrc), cSrcSize, dt);
}

// Always builds the single-symbol table, then decodes one stream from the bytes after the
// description.
DecodeResult HUF_decompress1X1_DCtx_wksp(HufDTable* dt, void* dst, std::size_t dstSize, const void* cSrc,
                                         std::size_t cSrcSize, void* workspace, std::size_t workspaceSize,
                                         bool bmi2) {
  const DecodeResult descriptionSize = HUF_readDTableX1_wksp(dt, cSrc, cSrcSize, workspace, workspaceSize, bmi2);
  DRUX_FORWARD_IF_ERROR(descriptionSize);
  // Equality is refused too, because the stream needs at least one byte; the test also keeps the
  // subtraction below from wrapping.
  if (descriptionSize >= cSrcSize) return makeError(ErrorCode::corruptionDetected);
  const auto* streams = static_cast<const std::uint8_t*>(cSrc) + descriptionSize;
  return HUF_decompress1X_usingDTable(dst, dstSize, streams, cSrcSize - descriptionSize, dt, bmi2);
}

DecodeResult HUF_decompress4X_hufOnly_wksp(HufDTable* dt, void* dst, std::size_t dstSize, const void* cSrc,
                                           std::size_t cSrcSize, void* workspace, std::size_t workspaceSize,
                                           bool bmi2) {
  // Tested before the table is built, so an output too short for four streams costs no table work.
  if (dstSize < kMin4StreamsOutput || cSrcSize == 0) return makeError(ErrorCode::corruptionDetected);
  // Either builder returns the bytes its description took and records its kind in dt, so the
  // decode call below finds the matching loop without being told the choice.
  const DecodeResult descriptionSize =
      HUF_selectDecoder(dstSize, cSrcSize) == 1
          ? HUF_readDTableX2_wksp(dt, cSrc, cSrcSize, workspace, workspaceSize, bmi2)
          : HUF_readDTableX1_wksp(dt, cSrc, cSrcSize, workspace, workspaceSize, bmi2);
  DRUX_FORWARD_IF_ERROR(descriptionSize);
  const auto* streams = static_cast<const std::uint8_t*>(cSrc) + descriptionSize;
  // The subtraction cannot wrap, as HUF_readStats refuses a description longer than its input. A
  // remainder too short for the jump table and four streams is refused by decompress4XBody.
  return HUF_decompress4X_usingDTable(dst, dstSize, streams, cSrcSize - descriptionSize, dt, bmi2);
}

}  // namespace drux
