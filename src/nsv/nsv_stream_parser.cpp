#include "nsv/nsv_stream_parser.h"

#include <algorithm>

#include "nsv/nsv_layout.h"

namespace tilpaxo {

NsvStreamParser::NsvStreamParser(size_t maxQueuedBytes) : maxQueuedBytes_(maxQueuedBytes) {}

NsvStreamParser::Status NsvStreamParser::Feed(std::string_view bytes) {
  while (status_ == Status::Ok && !bytes.empty()) {
    if (scanning_) {
      Scan(bytes);
    } else {
      Take(bytes);
    }
  }
  return status_;
}

std::string NsvStreamParser::Problem() const {
  switch (status_) {
    case Status::NoSync:
      return "no NSV sync frame in its first " + std::to_string(kMaxScanBytes) + " bytes";
    case Status::NotAFrame:
      return "it sent bytes that are no NSV frame";
    case Status::Ok:
      break;
  }
  return {};
}

void NsvStreamParser::PopFront() {
  if (frames_.empty()) return;
  queuedBytes_ -= frames_.front().bytes.size();
  frames_.pop_front();
}

void NsvStreamParser::Scan(std::string_view& bytes) {
  // The marker may be cut between two pieces: the few bytes kept from the last piece are searched
  // together with the start of this one.
  const std::string_view marker(reinterpret_cast<const char*>(kNsvSyncMarker.data()),
                                kNsvSyncMarker.size());
  std::string joined = carry_;
  joined.append(bytes.substr(0, std::min(bytes.size(), marker.size() - 1)));
  size_t found = joined.find(marker);
  size_t after = 0;  // bytes of `bytes` up to the end of the marker
  if (found != std::string::npos) {
    after = found + marker.size() - carry_.size();
  } else {
    found = bytes.find(marker);
    if (found != std::string_view::npos) after = found + marker.size();
  }
  if (found != std::string::npos) {
    scanning_ = false;
    carry_.clear();
    partial_.assign(kNsvSyncMarker.begin(), kNsvSyncMarker.end());
    need_ = kNsvSyncMarker.size();
    bytes.remove_prefix(after);
    Take(bytes);  // decides the header size from the four bytes in hand
    return;
  }
  scanned_ += bytes.size();
  const size_t keep = std::min(bytes.size(), marker.size() - 1);
  carry_.append(bytes.substr(bytes.size() - keep));
  if (carry_.size() > marker.size() - 1) carry_.erase(0, carry_.size() - (marker.size() - 1));
  bytes = {};
  if (scanned_ > kMaxScanBytes) status_ = Status::NoSync;
}

void NsvStreamParser::Take(std::string_view& bytes) {
  for (;;) {
    if (partial_.size() < need_) {
      if (bytes.empty()) return;
      const size_t take = std::min(need_ - partial_.size(), bytes.size());
      partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
      bytes.remove_prefix(take);
      if (partial_.size() < need_) return;
    }
    if (headerSize_ == 0) {
      // The first four bytes tell the header's size.
      headerSize_ = NsvHeaderSize(partial_.data());
      if (headerSize_ == 0) {
        status_ = Status::NotAFrame;
        partial_.clear();
        return;
      }
      need_ = headerSize_;
      continue;
    }
    if (need_ == headerSize_) {
      const NsvLengths lengths = DecodeNsvLengths(partial_.data() + NsvLengthsAt(headerSize_));
      need_ = headerSize_ + lengths.videoLength + lengths.audioLength;
      partial_.reserve(need_);
      if (need_ > headerSize_) continue;
    }
    FrameDone();
    return;
  }
}

void NsvStreamParser::FrameDone() {
  NsvFrame frame{std::move(partial_), headerSize_ == kNsvSyncHeaderSize};
  partial_ = {};
  headerSize_ = 0;
  need_ = kNsvSyncMarker.size();
  ++completed_;
  if (queuedBytes_ + frame.bytes.size() > maxQueuedBytes_) {
    // Nobody takes the frames (the server link is down): the oldest go, and so must every frame
    // up to the next sync frame, which a decoder needs to start again.
    dropped_ += frames_.size();
    frames_.clear();
    queuedBytes_ = 0;
    waitForSync_ = true;
  }
  // A frame that alone passes the limit cannot wait either (only with a limit below the largest
  // frame the layout allows).
  if (frame.bytes.size() > maxQueuedBytes_) waitForSync_ = true;
  if (waitForSync_ && (!frame.sync || frame.bytes.size() > maxQueuedBytes_)) {
    ++dropped_;
    return;
  }
  waitForSync_ = false;
  queuedBytes_ += frame.bytes.size();
  frames_.push_back(std::move(frame));
}

}  // namespace tilpaxo
