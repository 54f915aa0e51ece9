// Which compiled variant of the packer's hot loops (finders, sequence coder) runs. Both
// variants give the same bytes; the BMI1 + BMI2 one only takes fewer instructions.
#pragma once

namespace drux::pack {

// True where the processor has BMI1 and BMI2, unless the generic loops are forced.
bool packWithBmi2();

// Test switch: true makes every later packing run the generic loops, which are all that
// other processors have; false lets the processor decide again.
void forceGenericPackingLoops(bool generic);

}  // namespace drux::pack
