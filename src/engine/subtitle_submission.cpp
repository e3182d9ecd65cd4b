/*
 * Builds a subtitle from the edit fields in a template kept between submissions, then copies it
 * whole into the reader, whose Pending flag holds off the next one.
 */
#include "engine/subtitle_submission.h"

#include <string>
#include <utility>

#include "common/defaults.h"
#include "common/int_from_text.h"
#include "toolkit/key_codes.h"

namespace tilpaxo {

SubtitleSubmission::SubtitleSubmission(WindowOps& window) : window_(window) {
  SubtitleTemplate.Trailer = DefaultSubtitleTrailer();
}

SubtitleOutcome SubtitleSubmission::SendSubtitleClick(TNSVReader& reader) {
  if (reader.Subtitle.Pending) return SubtitleOutcome::StillPending;

  std::string language = window_.EditText(EditField::Kalba);
  std::string text = window_.EditText(EditField::Tekstas);
  // Checked before the template changes, so a refusal leaves the previous submission in it intact.
  if (language.size() + text.size() > kMaxTextBytes) return SubtitleOutcome::TooLong;

  SubtitleTemplate.Language = std::move(language);
  SubtitleTemplate.Text = std::move(text);
  const int32_t duration =
      IntFromText(window_.EditText(EditField::Trukme), defaults::kSubtitleDuration);
  // Only the low 16 bits go on: 65537 becomes 1, and -1 becomes 65535.
  SubtitleTemplate.SetDuration(static_cast<uint16_t>(static_cast<uint32_t>(duration) & 0xFFFFu));
  SubtitleTemplate.PayloadLength = static_cast<uint16_t>(
      (SubtitleTemplate.Language.size() + SubtitleTemplate.Text.size() + kNsvSubtitleFixedBytes) &
      0xFFFFu);
  // Set before the copy, so that the reader's subtitle arrives pending; the check at the top reads
  // the reader's flag, not this one.
  SubtitleTemplate.Pending = true;
  reader.Subtitle = SubtitleTemplate;
  window_.SetEditText(EditField::Tekstas, std::string());
  return SubtitleOutcome::Submitted;
}

std::optional<SubtitleOutcome> SubtitleSubmission::TekstasKeyDown(int key, TNSVReader& reader) {
  if (key != kEnterKey) return std::nullopt;
  return SendSubtitleClick(reader);
}

}  // namespace tilpaxo
