#pragma once

#include "nsv/nsv_reader.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// Takes the operator's subtitle from the Kalba, Tekstas and Trukme fields and hands it to the
// reader, which splices it into the next frame without aux chunks.
class SubtitleSubmission {
 public:
  static constexpr int kEnterKey = 13;
  // Language and text together may hold this many bytes: the chunk's data length is 16 bits.
  static constexpr size_t kMaxTextBytes = kNsvMaxSubtitlePayload - kNsvSubtitleFixedBytes;

  explicit SubtitleSubmission(WindowOps& window);

  // Ignored while the reader still holds a pending subtitle, and for texts too long for a chunk;
  // either way every field keeps its text.
  void SendSubtitleClick(TNSVReader& reader);
  // Enter submits exactly as the button does; other keys do nothing here.
  void TekstasKeyDown(int key, TNSVReader& reader);

  // Fixed trailer bytes from the start; Duration, texts and PayloadLength per submission.
  TSUBT SubtitleTemplate;

 private:
  WindowOps& window_;
};

}  // namespace tilpaxo
