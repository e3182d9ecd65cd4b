#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/subtitle_submission.h"
#include "station/station.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// One line of subtitle input, without its LF or CR LF.
struct SubtitleLine {
  std::string text;
  bool tooLong = false;  // longer than any subtitle can be; `text` is then empty
};

// Cuts the bytes of standard input into lines. A line can never grow past what a subtitle may
// hold, so endless input without line ends costs bounded memory.
class SubtitleLineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = SubtitleSubmission::kMaxTextBytes;

  std::vector<SubtitleLine> Feed(std::string_view bytes);
  // At the end of the input: the last line when it had no line end.
  std::optional<SubtitleLine> Finish();

 private:
  void Append(std::string_view part);
  SubtitleLine TakeLine();

  SubtitleLine current_;
  bool started_ = false;
};

// A note for the operator: one line of text.
using NoteSink = std::function<void(const std::string&)>;

// Types the line into Tekstas and presses Enter there, as the operator of the window does. The
// window shows a refused text by leaving it in the field; here a note says so.
SubtitleOutcome SubmitSubtitleLine(Station& station, WindowOps& ui, const SubtitleLine& line,
                                   const NoteSink& note);

}  // namespace tilpaxo
