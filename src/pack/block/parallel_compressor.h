// Packs several segments at once on a pool of threads. Every segment is cut into frames
// of options.frameSize bytes; each frame is an independent job, so the frames of one
// large segment are packed in parallel too. Frames share nothing, so the result does not
// depend on the number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack {

// The thread count a request gives: 0 asks for one thread per processor.
unsigned threadCountFor(unsigned requested);

// Returns one segment stream per input, in the order of the inputs. threads is at least 1.
std::vector<Bytes> compressSegments(std::span<const ByteView> segments, const CompressOptions& options,
                                    unsigned threads);

}  // namespace drux::pack
