/*
 * Cuts incoming bytes into subtitle lines and puts a line into the station by way of the Tekstas
 * field. Feed and Finish share one partial line, which Append grows and TakeLine hands out and
 * resets, so a line may arrive over several Feed calls. Finish belongs after the last of them.
 */
#include "station/subtitle_lines.h"

#include "toolkit/key_codes.h"

namespace tilpaxo {

std::vector<SubtitleLine> SubtitleLineSplitter::Feed(std::string_view bytes) {
  std::vector<SubtitleLine> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    // Without a line feed `lf` is npos and substr gives the whole rest, which then waits in
    // current_ for the next call.
    Append(bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    lines.push_back(TakeLine());
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

std::optional<SubtitleLine> SubtitleLineSplitter::Finish() {
  if (!started_) return std::nullopt;
  return TakeLine();
}

void SubtitleLineSplitter::Append(std::string_view part) {
  // Set for an empty part too, so that a bare line end still counts as an empty line.
  started_ = true;
  if (current_.tooLong) return;
  // One byte over the limit is kept, for the CR of a CR LF line end.
  if (current_.text.size() + part.size() > kMaxLineBytes + 1) {
    current_.tooLong = true;
    current_.text.clear();
    return;
  }
  current_.text.append(part);
}

SubtitleLine SubtitleLineSplitter::TakeLine() {
  SubtitleLine line = std::move(current_);
  // A fresh value also clears tooLong, which would otherwise swallow the next line.
  current_ = SubtitleLine();
  started_ = false;
  // CR LF ends a line as LF does; so does a CR left just before the end of the input.
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  // Reached with one byte over the limit when that byte was no CR.
  if (line.text.size() > kMaxLineBytes) {
    line.tooLong = true;
    line.text.clear();
  }
  return line;
}

SubtitleOutcome SubmitSubtitleLine(Station& station, WindowOps& ui, const SubtitleLine& line,
                                   const NoteSink& note) {
  if (line.tooLong) {
    note("subtitle not sent, a line may hold at most " +
         std::to_string(SubtitleSubmission::kMaxTextBytes) + " bytes");
    return SubtitleOutcome::TooLong;
  }
  ui.SetEditText(EditField::Tekstas, line.text);
  const SubtitleOutcome outcome =
      station.TekstasKeyDown(kEnterKey).value_or(SubtitleOutcome::NoReader);
  switch (outcome) {
    case SubtitleOutcome::Submitted:
      break;
    case SubtitleOutcome::StillPending:
      note("subtitle not sent, the previous one still waits for a frame");
      break;
    case SubtitleOutcome::TooLong:
      note("subtitle not sent, language and text together may hold at most " +
           std::to_string(SubtitleSubmission::kMaxTextBytes) + " bytes");
      break;
    case SubtitleOutcome::NoReader:
      note("subtitle not sent, there is no reader to take it");
      break;
  }
  return outcome;
}

}  // namespace tilpaxo
