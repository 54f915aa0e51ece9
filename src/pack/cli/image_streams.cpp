#include "pack/cli/image_streams.h"

namespace drux::pack::cli {

namespace {

// The frame the calling thread packs: where it lies, and its mapping when it is mapped.
struct ThreadFrame {
  const InputFile* file = nullptr;
  std::size_t segment = 0;
  std::uint64_t offset = 0;
  MappedRange mapping;
};
thread_local ThreadFrame threadFrame;

// Smaller frames are read: copying them costs less than mapping and unmapping them.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;

}  // namespace

bool SegmentFiles::read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer& buffer,
                        ByteView& content) {
  const InputFile& file = *files_[segment];
  const std::uint64_t at = starts_[segment] + offset;
  ThreadFrame& frame = threadFrame;
  if (length >= kMappedFrom && file.map(at, length, frame.mapping)) {
    content = ByteView(frame.mapping.data(), length);
  } else {
    std::uint8_t* const to = buffer.reserve(length);
    if (CommandStatus status = file.read(at, length, to); !status.ok()) return fail(segment, offset, std::move(status));
    content = ByteView(to, length);
  }
  frame.file = &file;
  frame.segment = segment;
  frame.offset = offset;
  return true;
}

bool SegmentFiles::release() {
  ThreadFrame& frame = threadFrame;
  if (frame.file == nullptr) return true;
  CommandStatus status = frame.file->checkUnchanged();
  // A read that found the file shorter read zeros; the file may have grown back since.
  if (status.ok() && frame.mapping.cutShort())
    status = cli::failure(kUnreadableInput, frame.file->path() + " changed while drux read it");
  frame.mapping.unmap();
  frame.file = nullptr;
  return status.ok() || fail(frame.segment, frame.offset, std::move(status));
}

bool SegmentFiles::fail(std::size_t segment, std::uint64_t offset, CommandStatus status) {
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
