#include "pack/cli/image_streams.h"

#include "pack/block/huge_pages.h"

namespace drux::pack::cli {

bool SegmentFiles::read(std::size_t segment, std::uint64_t offset, std::size_t length, Bytes& buffer,
                        ByteView& content) {
  // The buffer only grows: a frame read over the bytes of the one before needs no
  // clearing first, and a shorter last frame of a segment leaves the next full frame
  // nothing to clear again.
  // Huge pages are asked for before the buffer's pages first come into being: fewer
  // faults, and the finders' reads far back in the frame miss the address translation
  // cache less often.
  if (buffer.size() < length) {
    if (buffer.capacity() < length) {
      Bytes().swap(buffer);
      buffer.reserve(length);
      adviseHugePages(buffer.data(), length);
    }
    buffer.resize(length);
  }
  CommandStatus status = files_[segment]->read(starts_[segment] + offset, length, buffer.data());
  if (status.ok()) {
    content = ByteView(buffer.data(), length);
    return true;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failure_.ok() || segment < failedSegment_ || (segment == failedSegment_ && offset < failedOffset_)) {
    failure_ = std::move(status);
    failedSegment_ = segment;
    failedOffset_ = offset;
  }
  return false;
}

CommandStatus SegmentFiles::failure() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

bool PackedImageFile::appendStreams(ByteView bytes) {
  failure_ = output_.append(bytes);
  return failure_.ok();
}

bool PackedImageFile::writeHeader(const ImageHeaderBytes& header) {
  failure_ = output_.writeAt(0, header);
  return failure_.ok();
}

}  // namespace drux::pack::cli
