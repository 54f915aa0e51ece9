/*
 * Answers from a processor check made once and a switch that can only turn the BMI2 loops off,
 * never on.
 */
#include "pack/block/processor_variant.h"

#include <atomic>

#include "common/cpu_variants.h"

namespace drux::pack {
namespace {

// Atomic because packing threads may read it during a store; relaxed order suffices, as it
// publishes no other data.
std::atomic<bool> genericForced{false};

}  // namespace

bool packWithBmi2() {
  static const bool processorHasIt = processorHasBmi2();
  return processorHasIt && !genericForced.load(std::memory_order_relaxed);
}

void forceGenericPackingLoops(bool generic) { genericForced.store(generic, std::memory_order_relaxed); }

}  // namespace drux::pack
