#include "pack/cli/image_streams.h"

namespace drux::pack::cli {

bool SegmentFiles::read(std::size_t segment, std::uint64_t offset, std::size_t length, Bytes& buffer,
                        ByteView& content) {
  CommandStatus status = files_[segment]->read(starts_[segment] + offset, length, buffer);
  if (status.ok()) {
    content = buffer;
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
