// Which processor-specific variants of the hot loops a build compiles. On x86, the
// Huffman and sequence loops are compiled a second time for BMI1 + BMI2 and chosen at run
// time; other processors have only the generic loops.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define DRUX_HAVE_BMI2_VARIANT 1
#else
#define DRUX_HAVE_BMI2_VARIANT 0
#endif

namespace drux {

// Whether this processor can run the variants compiled for BMI1 + BMI2: they use
// instructions from both extensions.
inline bool processorHasBmi2() {
#if DRUX_HAVE_BMI2_VARIANT
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

}  // namespace drux
