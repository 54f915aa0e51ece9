// decompressSegment on arbitrary bytes. The first byte chooses whether there is a
// destination, the next three its capacity (at most 4 MiB); the rest is the stream. The
// output buffer is exactly the capacity, so a write past it is caught. Where the
// processor has BMI2, the stream is decoded with both variants, which must agree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "segment_stream/segment_stream.h"

namespace {

using drux::fuzz::require;

constexpr std::size_t kMaxCapacity = 4u << 20;

struct Outcome {
  drux::DecodeResult result;
  std::uint8_t* output;
};

Outcome decode(bool withDestination, std::size_t capacity, const std::uint8_t* src, std::size_t srcSize,
               int bmi2Mode) {
  drux::setBmi2Override(bmi2Mode);
  std::uint8_t* output = withDestination ? static_cast<std::uint8_t*>(std::malloc(capacity)) : nullptr;
  const drux::DecodeResult result = drux::decompressSegment(output, capacity, src, srcSize);
  drux::setBmi2Override(-1);
  if (!drux::isError(result)) {
    require(result <= capacity, "more bytes reported than the capacity");
    require(withDestination || result == 0, "bytes reported without a destination");
  }
  return {result, output};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drux::fuzz::FuzzInput in{data, size};
  const bool withDestination = (in.takeByte() & 1) == 0;
  const std::size_t capacity = in.takeLE24() % (kMaxCapacity + 1);

  const Outcome generic = decode(withDestination, capacity, in.data, in.size, 0);
  if (drux::processorHasBmi2()) {
    const Outcome fast = decode(withDestination, capacity, in.data, in.size, 1);
    require(fast.result == generic.result, "processor variants disagree on the result");
    if (!drux::isError(generic.result) && generic.result > 0) {
      require(std::memcmp(fast.output, generic.output, generic.result) == 0,
              "processor variants disagree on the output");
    }
    std::free(fast.output);
  }
  std::free(generic.output);
  return 0;
}
