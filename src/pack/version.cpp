/*
 * Reports DRUX_VERSION_STRING as the packer's version, keeping no separate number here.
 */
#include "pack/version.h"

#include "drux/version.h"

namespace drux::pack {

const char* packVersion() { return DRUX_VERSION_STRING; }

}  // namespace drux::pack
