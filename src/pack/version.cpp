#include "pack/version.h"

namespace drux::pack {

const char* packVersion() { return "0.1.0"; }

}  // namespace drux::pack
