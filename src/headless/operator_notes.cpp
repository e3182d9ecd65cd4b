/*
 * Limits the notes with a token bucket: each call adds tokens for the time passed, then spends one
 * to write or counts the note as left out.
 */
#include "headless/operator_notes.h"

#include <algorithm>
#include <utility>

#include "common/escape_controls.h"

namespace tilpaxo {

OperatorNotes::OperatorNotes(TextOut& err, Clock clock)
    : err_(err), clock_(std::move(clock)), refilled_(clock_()) {}

void OperatorNotes::operator()(const std::string& text) {
  const auto now = clock_();
  const std::chrono::duration<double> passed = now - refilled_;
  refilled_ = now;
  // With 0.5 tokens left and 0.2 s passed, 0.5 + 0.2 * 5 = 1.5: the note goes out and 0.5 stays.
  tokens_ = std::min<double>(kBurst, tokens_ + passed.count() * kPerSecond);
  if (tokens_ < 1.0) {
    ++leftOut_;
    return;
  }
  tokens_ -= 1.0;
  if (leftOut_ > 0) {
    err_ << title_ << ": (" << leftOut_ << (leftOut_ == 1 ? " note" : " notes")
         << " left out, too many at once)\n";
    leftOut_ = 0;
  }
  err_ << title_ << ": " << EscapeControls(text) << '\n';
}

}  // namespace tilpaxo
