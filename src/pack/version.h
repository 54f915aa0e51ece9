#pragma once

namespace drux::pack {

// Version of the packer and of the formats it writes.
const char* packVersion();

}  // namespace drux::pack
