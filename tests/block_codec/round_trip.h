// Compress, decode into a buffer of exactly the input's size, compare.
#pragma once

#include <gtest/gtest.h>

#include "pack/block/literals_section.h"
#include "pack/block/segment_compressor.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack::testing {

// Returns the stream, after checking that it decodes back to `input`.
inline Bytes expectRoundTrip(const Bytes& input, const CompressOptions& options, CompressStats* stats = nullptr) {
  const Bytes stream = compressSegment(input, options, stats);
  const test::DecodeOutcome outcome = test::decodeStream(stream, input.size());
  EXPECT_TRUE(outcome.ok()) << outcome.name() << " (input " << input.size() << " bytes, stream " << stream.size()
                            << ")";
  if (outcome.ok()) {
    EXPECT_EQ(outcome.result, input.size());
    EXPECT_TRUE(outcome.output == input) << "decoded bytes differ";
  }
  return stream;
}

}  // namespace drux::pack::testing
