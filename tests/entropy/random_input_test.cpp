// Random and mutated inputs for every entropy decoding entry point. Nothing is checked
// but a clean return: the point is that the sanitizer build sees no bad access. Inputs
// and outputs are exactly sized heap blocks, so a byte beyond either is caught.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "entropy/fse.h"
#include "entropy/huffman.h"
#include "segment_stream/decoding_context.h"
#include "huffman_test_support.h"

namespace drux {
namespace {

// Takes the low byte of one generator draw per position; size 0 gives an empty vector, so the
// decoders meet empty input too.
std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Flips one to three bits, sometimes also drops the tail.
std::vector<std::uint8_t> mutate(std::mt19937& rng, std::vector<std::uint8_t> bytes) {
  // The picks are independent, so two flips can hit the same bit and cancel out, which leaves the
  // seed as it was.
  const unsigned flips = 1 + test::randomBelow(rng, 3);
  for (unsigned i = 0; i < flips && !bytes.empty(); ++i) {
    bytes[test::randomBelow(rng, static_cast<unsigned>(bytes.size()))] ^=
        static_cast<std::uint8_t>(1u << test::randomBelow(rng, 8));
  }
  // One call in four cuts the input to a length below the old one, possibly to 0.
  if (!bytes.empty() && test::randomBelow(rng, 4) == 0) bytes.resize(test::randomBelow(rng, static_cast<unsigned>(bytes.size())));
  return bytes;
}

// What the HUF_ calls write into. Each test keeps one static instance for its whole loop, so a
// call meets whatever the calls before it left in the workspace and the table.
struct Scratch {
  alignas(8) std::uint8_t workspace[kHufWorkspaceSize];
  HufDTable table;
};

// Even rounds read random bytes, odd rounds a mutated seed. Over six rounds the odd ones take
// seeds 1, 0 and 2, while i % 4 pairs them with the limits 35 and 52 and leaves 255 and 31 to the
// random bytes.
TEST(RandomInput, TableDescriptions) {
  std::mt19937 rng(41);
  const std::vector<std::uint8_t> seeds[] = {
      {0x85, 0x23, 0x93, 0x1D, 0x18, 0x09, 0x00},
      {0x05, 0x66, 0x8E, 0x95, 0x7B, 0x60, 0x00},
      {0x91, 0x7E, 0xC8, 0x61, 0x12, 0x75, 0xF6, 0xA4, 0x12, 0x52, 0x28, 0xB9, 0xEE, 0x15, 0xEB, 0x04, 0x11, 0x02, 0x00},
  };
  const unsigned admitted[] = {255, 35, 31, 52};
  for (unsigned i = 0; i < 20000; ++i) {
    const std::vector<std::uint8_t> input =
        i % 2 == 0 ? randomBytes(rng, test::randomBelow(rng, 40)) : mutate(rng, seeds[i % 3]);
    std::vector<std::int16_t> counts(256);
    // Goes in as the highest symbol admitted and comes back as the highest one found, so it must
    // be set again in every round.
    unsigned maxSV = admitted[i % 4];
    unsigned tableLog = 0;
    const DecodeResult r = FSE_readNCount(counts.data(), &maxSV, &tableLog, input.data(), input.size());
    if (!isError(r)) {
      // An accepted description must end before the last input byte, and the symbol limit handed
      // back may not have grown.
      ASSERT_LT(r, input.size());
      ASSERT_LE(maxSV, admitted[i % 4]);
    }
  }
}

// The same i % 3 chooses the seed and the reader, so a mutated seed k goes to case k, while random
// bytes reach all three cases.
TEST(RandomInput, TreeDescriptions) {
  std::mt19937 rng(43);
  static Scratch scratch;
  // The second seed states 199 weights, more than the 128 a direct header can count (255 - 127),
  // so it exists only in compressed form.
  const std::vector<std::uint8_t> seeds[] = {
      test::fseDescription({3, 0, 2, 1, 0, 1}),
      test::fseDescription(std::vector<std::uint8_t>(200, 1)),
      test::directDescription({4, 3, 2, 0, 1, 1}),
  };
  for (unsigned i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> input = i % 2 == 0 ? randomBytes(rng, test::randomBelow(rng, 80)) : mutate(rng, seeds[i % 3]);
    switch (i % 3) {
      case 0: {
        std::vector<std::uint8_t> weights(256);
        std::uint32_t rankStats[kHufTableLogMax + 1];
        std::uint32_t nbSymbols = 0;
        std::uint32_t tableLog = 0;
        HUF_readStats(weights.data(), weights.size(), rankStats, &nbSymbols, &tableLog, input.data(), input.size(),
                      scratch.workspace, sizeof scratch.workspace, false);
        break;
      }
      case 1:
        HUF_readDTableX1_wksp(&scratch.table, input.data(), input.size(), scratch.workspace, sizeof scratch.workspace,
                              false);
        break;
      default:
        HUF_readDTableX2_wksp(&scratch.table, input.data(), input.size(), scratch.workspace, sizeof scratch.workspace,
                              false);
        break;
    }
  }
}

TEST(RandomInput, StreamsAgainstValidTables) {
  std::mt19937 rng(47);
  static Scratch scratch;
  static HufDTable tables[2];
  // The cells add up to 2048 + 1024 + ... + 1 + 1 = 4096, so this tree has table log 12 and codes
  // of 1 to 12 bits. The second one has 16 cells and codes of at most 4 bits.
  const auto description = test::directDescription({12, 0, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1});
  const auto shortCodes = test::directDescription({4, 3, 2, 0, 1, 1});
  const bool bmi2 = processorHasBmi2();
  for (unsigned i = 0; i < 8000; ++i) {
    const auto& desc = i % 4 < 2 ? description : shortCodes;
    HUF_readDTableX1_wksp(&tables[0], desc.data(), desc.size(), scratch.workspace, sizeof scratch.workspace, false);
    HUF_readDTableX2_wksp(&tables[1], desc.data(), desc.size(), scratch.workspace, sizeof scratch.workspace, false);
    const std::vector<std::uint8_t> input = randomBytes(rng, test::randomBelow(rng, 300));
    std::vector<std::uint8_t> out(test::randomBelow(rng, 400));
    // Four rounds pair both descriptions with both table kinds, since i % 4 picks the description
    // and i % 2 the table.
    const HufDTable& dt = tables[i % 2];
    // The BMI2 variant may run only where the processor has those instructions, so the round
    // number alone cannot select it.
    HUF_decompress1X_usingDTable(out.data(), out.size(), input.data(), input.size(), &dt, bmi2 && i % 3 == 0);
    HUF_decompress4X_usingDTable(out.data(), out.size(), input.data(), input.size(), &dt, bmi2 && i % 3 == 0);
  }
}

TEST(RandomInput, CompressedLiterals) {
  std::mt19937 rng(53);
  static Scratch scratch;
  const auto codes = test::huffmanCodes({4, 3, 2, 0, 1, 1}, 4);
  std::vector<std::uint8_t> data(2000);
  // Symbols 0 to 2 have the codes of 1 to 3 bits in this tree.
  for (auto& d : data) d = static_cast<std::uint8_t>(test::randomBelow(rng, 3));
  const auto description = test::directDescription({4, 3, 2, 0, 1, 1});
  const auto four = test::encodeFourStreams(codes, data);
  std::vector<std::uint8_t> seed(description.size() + four.size());
  std::copy(description.begin(), description.end(), seed.begin());
  std::copy(four.begin(), four.end(), seed.begin() + static_cast<std::ptrdiff_t>(description.size()));
  for (unsigned i = 0; i < 6000; ++i) {
    const std::vector<std::uint8_t> input = i % 2 == 0 ? randomBytes(rng, test::randomBelow(rng, 600)) : mutate(rng, seed);
    // A mutated seed keeps the output size it was coded for, so decoding can get far into the
    // streams before it meets the damage.
    std::vector<std::uint8_t> out(i % 2 == 0 ? test::randomBelow(rng, 1000) : data.size());
    HUF_decompress4X_hufOnly_wksp(&scratch.table, out.data(), out.size(), input.data(), input.size(),
                                  scratch.workspace, sizeof scratch.workspace, i % 3 == 0);
    // The same bytes, laid out for four streams, also go to the one-stream entry point.
    HUF_decompress1X1_DCtx_wksp(&scratch.table, out.data(), out.size(), input.data(), input.size(),
                                scratch.workspace, sizeof scratch.workspace, false);
  }
}

}  // namespace
}  // namespace drux
