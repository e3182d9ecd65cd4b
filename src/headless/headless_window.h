#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text_out.h"
#include "headless/operator_notes.h"
#include "queue/file_picker.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The window's controls held in memory for the command line: the log goes to `out` one flushed
// line at a time, message and error boxes to `err`. Timers and the pump belong to the host, which
// plugs them in through the hooks.
class HeadlessWindow : public WindowOps {
 public:
  struct Hooks {
    // Called when a timer's enabled state really changes.
    std::function<void(WindowTimer, bool)> timerChanged;
    // The pump; without one, ProcessMessages only reports whether waits may go on.
    std::function<bool()> processMessages;
    // Queues a handler on the event loop; without one, PostHandler runs it at once.
    std::function<void(std::function<void()>)> postHandler;
  };

  // Notes to `err` go through a rate limit; `clock` is its time (tests move it).
  HeadlessWindow(TextOut& out, TextOut& err,
                 OperatorNotes::Clock clock = std::chrono::steady_clock::now);

  // A note for the operator on `err`, one line, within the rate limit.
  void Note(const std::string& text) { notes_(text); }
  // Leads the notes and the boxes, as it captions the boxes of the window.
  void SetApplicationTitle(std::string title) { notes_.SetTitle(std::move(title)); }

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  void SetChecked(CheckBox box, bool on) { checks_[box] = on; }
  void SetHeaderLines(std::vector<std::string> lines) { headerLines_ = std::move(lines); }

  std::string EditText(EditField field) const override;
  void SetEditText(EditField field, const std::string& text) override;
  bool IsChecked(CheckBox box) const override;

  int QueueCount() const override { return static_cast<int>(queue_.size()); }
  std::string QueueItem(int index) const override;
  void QueueAppend(const std::string& entry) override { queue_.push_back(entry); }
  void QueueDelete(int index) override;
  void QueueClear() override;
  int QueueSelectedIndex() const override { return selected_; }
  void SetQueueSelectedIndex(int index) override;

  // The file list of the picker, there only once a directory was given for auto-add; without
  // one the list is empty. Moving it there makes that directory the current one.
  bool SetPickerDirectory(const std::string& directory);
  // The picker's directory; empty without one.
  std::string PickerDirectory() const { return picker_ ? picker_->Directory() : std::string(); }
  void RefreshFileList();
  // The listed files' picked paths, in the list's order.
  std::vector<std::string> FileListPaths() const;
  int FileListCount() const override { return picker_ ? picker_->Count() : 0; }
  void FileListSelect(int index) override;
  std::string FileListPickedPath() const override;

  std::vector<std::string> HeaderLines() const override { return headerLines_; }
  void AppendLogLine(const std::string& line) override;

  void SetTimerEnabled(WindowTimer timer, bool enabled) override;
  bool IsTimerEnabled(WindowTimer timer) const override;

  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowReason(const std::string& text) override { notes_(text); }
  // Nobody is there to choose: always cancelled.
  std::optional<std::string> ChooseFileToOpen() override { return std::nullopt; }

  bool ProcessMessages() override;
  void PostHandler(std::function<void()> handler) override;

 private:
  TextOut& out_;
  OperatorNotes notes_;
  bool logFailed_ = false;  // said once; the log keeps being tried
  Hooks hooks_;
  std::map<EditField, std::string> edits_;
  std::map<CheckBox, bool> checks_;
  std::vector<std::string> queue_;
  int selected_ = -1;
  std::vector<std::string> headerLines_;
  std::map<WindowTimer, bool> timers_;
  std::optional<FilePicker> picker_;
};

}  // namespace tilpaxo
