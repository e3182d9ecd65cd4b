#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/text_out.h"
#include "station/subtitle_lines.h"

class QSocketNotifier;

namespace tilpaxo {

// Reads lines from a descriptor (standard input) on the Qt thread as they arrive, never blocking
// it: a socket notifier says when bytes are there. The end of the input, or an input that cannot
// be read (closed, a terminal of a background job), ends the reading and nothing else.
class StandardInputLines {
 public:
  using LineHandler = std::function<void(const SubtitleLine&)>;

  // Needs a QCoreApplication. Notes about the end of reading go to `err`, led by `programName`.
  StandardInputLines(int fd, LineHandler onLine, TextOut& err, std::string programName);
  ~StandardInputLines();
  StandardInputLines(const StandardInputLines&) = delete;
  StandardInputLines& operator=(const StandardInputLines&) = delete;

  bool Reading() const { return notifier_ != nullptr; }

 private:
  void ReadAvailable();
  void StopReading();

  int fd_;
  LineHandler onLine_;
  TextOut& err_;
  std::string programName_;
  SubtitleLineSplitter splitter_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that no file or socket
// opened later takes its number and gets read as input or written to as the log.
void KeepStandardDescriptorsOpen();

}  // namespace tilpaxo
