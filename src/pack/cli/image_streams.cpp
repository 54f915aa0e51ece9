#include "pack/cli/image_streams.h"

namespace drux::pack::cli {

bool SegmentFiles::read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer& buffer,
                        ByteView& content) {
  std::uint8_t* const to = buffer.reserve(length);
  CommandStatus status = files_[segment]->read(starts_[segment] + offset, length, to);
  if (status.ok()) {
    content = ByteView(to, length);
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
