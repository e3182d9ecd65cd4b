#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error_text.h"
#include "toolkit/window_ops.h"

namespace tilpaxo::testing {

// An in-memory window: every control is a plain field that tests set and read.
class FakeWindow : public WindowOps {
 public:
  FakeWindow();

  std::string EditText(EditField field) const override;
  void SetEditText(EditField field, const std::string& text) override;
  bool IsChecked(CheckBox box) const override;

  int QueueCount() const override { return static_cast<int>(queue.size()); }
  std::string QueueItem(int index) const override { return queue.at(static_cast<size_t>(index)); }
  void QueueAppend(const std::string& entry) override { queue.push_back(entry); }
  void QueueDelete(int index) override;
  void QueueClear() override;
  int QueueSelectedIndex() const override { return queueSelected; }
  void SetQueueSelectedIndex(int index) override { queueSelected = index; }

  int FileListCount() const override { return static_cast<int>(files.size()); }
  void FileListSelect(int index) override { fileSelected = index; }
  std::string FileListPickedPath() const override;

  std::vector<std::string> HeaderLines() const override { return headerLines; }
  void AppendLogLine(const std::string& line) override { log.push_back(line); }

  void SetTimerEnabled(WindowTimer timer, bool enabled) override;
  bool IsTimerEnabled(WindowTimer timer) const override;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Recorded as the box shows it, full stop included.
  void ShowError(const std::string& text) override { errors.push_back(ErrorBoxText(text)); }
  std::optional<std::string> ChooseFileToOpen() override;
  void ShowReason(const std::string& text) override { reasons.push_back(text); }

  // Runs onPump (if set), then the posted handlers, as a real pump dispatches them; counts the
  // call; returns keepWaiting.
  bool ProcessMessages() override;
  // Queued in `posted` until RunPosted (or a pump) runs them, as the event loop would after the
  // current handler.
  void PostHandler(std::function<void()> handler) override { posted.push_back(std::move(handler)); }
  // Runs the posted handlers in order, also those that they post, until none is left.
  void RunPosted();

  // Log lines without their time-of-day prefix (the text after the first blank).
  std::vector<std::string> LogMessages() const;
  void Check(CheckBox box, bool on) { checks[box] = on; }

  std::map<EditField, std::string> edits;
  std::map<CheckBox, bool> checks;
  std::vector<std::string> queue;
  int queueSelected = -1;
  std::string fileDirectory;       // picked path = directory + "/" + name
  std::vector<std::string> files;  // names
  int fileSelected = -1;
  std::vector<std::string> headerLines;
  std::vector<std::string> log;
  std::map<WindowTimer, bool> timers;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> reasons;
  std::deque<std::optional<std::string>> openDialogAnswers;  // nullopt: cancelled
  std::function<void()> onPump;
  std::deque<std::function<void()>> posted;
  int pumpCount = 0;
  bool keepWaiting = true;
};

}  // namespace tilpaxo::testing
