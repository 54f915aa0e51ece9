// drux's files as the packer reads and writes them while it packs: the expanded
// segments read from the input files a frame at a time, and the packed image written to
// PACKED's temporary file as its streams come.
#pragma once

#include <array>
#include <mutex>

#include "pack/block/parallel_compressor.h"
#include "pack/cli/command_status.h"
#include "pack/cli/file_io.h"
#include "pack/cli/output_file.h"
#include "pack/frame/image_packer.h"

namespace drux::pack::cli {

// Each segment as a range of an input file. Several threads read at once.
class SegmentFiles final : public FrameSource {
 public:
  // Segment i lies at starts[i] in *files[i].
  SegmentFiles(std::array<const InputFile*, kSegmentCount> files, std::array<std::uint64_t, kSegmentCount> starts)
      : files_(files), starts_(starts) {}

  // A frame is mapped where the system allows and read into `buffer` otherwise (and when
  // it is small).
  bool read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer& buffer,
            ByteView& content) override;
  // Fails when the frame's file has shrunk or changed since it was opened.
  bool release() override;

  // Why reading stopped: the failed read nearest the start of the image, should several
  // threads meet the same damage.
  CommandStatus failure() const;

 private:
  // Keeps `status` if it is the failure nearest the start of the image; false.
  bool fail(std::size_t segment, std::uint64_t offset, CommandStatus status);

  std::array<const InputFile*, kSegmentCount> files_;
  std::array<std::uint64_t, kSegmentCount> starts_;
  mutable std::mutex mutex_;
  CommandStatus failure_;
  std::size_t failedSegment_ = kSegmentCount;
  std::uint64_t failedOffset_ = 0;
};

// The packed image into a ReplacingOutput whose first kImageHeaderSize bytes are left
// for the header.
class PackedImageFile final : public PackedImageSink {
 public:
  explicit PackedImageFile(ReplacingOutput& output) : output_(output) {}

  bool appendStreams(ByteView bytes) override;
  bool writeHeader(const ImageHeaderBytes& header) override;

  // Why writing stopped.
  const CommandStatus& failure() const { return failure_; }

 private:
  ReplacingOutput& output_;
  CommandStatus failure_;
};

}  // namespace drux::pack::cli
