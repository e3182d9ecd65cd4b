#pragma once

#include <optional>

#include "nsv/nsv_reader.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// What became of a submitted subtitle.
enum class SubtitleOutcome {
  Submitted,     // pending in the reader for its frame, Tekstas emptied
  StillPending,  // the previous one has not gone into a frame yet: ignored, the fields keep theirs
  TooLong,   // language and text together do not fit in a chunk: refused, the fields keep theirs
  NoReader,  // the window is closing and there is no reader to take it
};

// Takes the operator's subtitle from the Kalba, Tekstas and Trukme fields and hands it to the
// reader, which splices it into the next frame without aux chunks.
class SubtitleSubmission {
 public:
  // Language and text together may hold this many bytes: the chunk's data length is 16 bits.
  static constexpr size_t kMaxTextBytes = kNsvMaxSubtitlePayload - kNsvSubtitleFixedBytes;

  explicit SubtitleSubmission(WindowOps& window);

  // Ignored while the reader still holds a pending subtitle, and for texts too long for a chunk;
  // either way every field keeps its text.
  SubtitleOutcome SendSubtitleClick(TNSVReader& reader);
  // Enter submits exactly as the button does; other keys do nothing here (nullopt).
  std::optional<SubtitleOutcome> TekstasKeyDown(int key, TNSVReader& reader);

  // Fixed trailer bytes from the start; Duration, texts and PayloadLength per submission.
  TSUBT SubtitleTemplate;

 private:
  WindowOps& window_;
};

}  // namespace tilpaxo
