// The decoding context starts every frame from the same state, whatever the previous
// frame left in it.
#include <gtest/gtest.h>

#include "segment_stream/decoding_context.h"

namespace drux {
namespace {

TEST(DecodingContext, ResetRestoresTheFrameStartState) {
  DecodingContext* dctx = createDecodingContext();
  ASSERT_NE(dctx, nullptr);

  // What a previous frame could leave behind.
  dctx->huffmanTableValid = true;
  dctx->huffmanTable.tableLog = 5;
  dctx->huffmanTable.kind = HufTableKind::doubleSymbol;
  dctx->sequenceTablesValid = true;
  dctx->repeatOffsets[0] = 99;
  dctx->repeatOffsets[2] = 7;
  dctx->literalCount = 12;
  dctx->literalPlacement = LiteralPlacement::split;

  const std::uint8_t output[4] = {};
  resetDecodingContext(dctx, output);
  EXPECT_FALSE(dctx->huffmanTableValid);
  EXPECT_EQ(dctx->huffmanTable.tableLog, kHufTableLogMax);
  EXPECT_FALSE(dctx->sequenceTablesValid);
  EXPECT_EQ(dctx->repeatOffsets[0], 1u);
  EXPECT_EQ(dctx->repeatOffsets[1], 4u);
  EXPECT_EQ(dctx->repeatOffsets[2], 8u);
  EXPECT_EQ(dctx->historyStart, output);
  EXPECT_EQ(dctx->literalCount, 0u);
  EXPECT_EQ(dctx->literals, nullptr);
  freeDecodingContext(dctx);
}

TEST(DecodingContext, ProcessorVariantFollowsTheOverride) {
  setBmi2Override(0);
  DecodingContext* generic = createDecodingContext();
  setBmi2Override(-1);
  DecodingContext* automatic = createDecodingContext();
  setBmi2Override(1);
  DecodingContext* forced = createDecodingContext();
  setBmi2Override(-1);

  EXPECT_FALSE(generic->bmi2);
  EXPECT_EQ(automatic->bmi2, processorHasBmi2());
  // Never the BMI2 code on a processor that would fault on it.
  EXPECT_EQ(forced->bmi2, processorHasBmi2());
  freeDecodingContext(generic);
  freeDecodingContext(automatic);
  freeDecodingContext(forced);
}

}  // namespace
}  // namespace drux
