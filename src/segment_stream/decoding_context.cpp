#include "segment_stream/decoding_context.h"

#include <new>

#include "common/cpu_variants.h"
#include "entropy/sequence_codes.h"

namespace drux {

namespace {

// -1: ask the processor; 0: generic code; 1: BMI2 code where the processor has it.
int bmi2Override = -1;

}  // namespace

void setBmi2Override(int mode) { bmi2Override = mode; }

DecodingContext* createDecodingContext() {
  auto* dctx = new (std::nothrow) DecodingContext;
  if (dctx == nullptr) return nullptr;
  // Forcing the BMI2 code on a processor without it would fault, so "on" still needs the
  // processor's support.
  dctx->bmi2 = bmi2Override == 0 ? false : processorHasBmi2();
  dctx->blockDecoded = nullptr;
  dctx->blockObserver = nullptr;
  resetDecodingContext(dctx, nullptr);
  return dctx;
}

void freeDecodingContext(DecodingContext* dctx) { delete dctx; }

void resetDecodingContext(DecodingContext* dctx, const std::uint8_t* historyStart) {
  dctx->frameHeader = FrameHeader{};
  XXH64_reset(&dctx->checksumState, 0);

  // The table keeps its full capacity; huffmanTableValid says whether it holds a table.
  dctx->huffmanTable.kind = HufTableKind::singleSymbol;
  dctx->huffmanTable.tableLog = static_cast<std::uint8_t>(kHufTableLogMax);
  dctx->huffmanTableValid = false;

  dctx->sequenceTablesValid = false;

  for (std::size_t i = 0; i < repStartValue.size(); ++i) dctx->repeatOffsets[i] = repStartValue[i];
  dctx->historyStart = historyStart;

  dctx->literals = nullptr;
  dctx->literalsEnd = nullptr;
  dctx->literalCount = 0;
  dctx->literalPlacement = LiteralPlacement::inBlock;
}

}  // namespace drux
