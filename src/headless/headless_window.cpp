/*
 * Keeps the state of the controls in maps, a queue vector and an optional picker, and answers the
 * WindowOps calls from them. Log lines go to one stream, while messages and errors go through the
 * rate-limited notes. Timers, the pump and posted handlers are handed to the hooks, and each has a
 * fallback for when its hook is not set.
 */
#include "headless/headless_window.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/defaults.h"
#include "common/error_text.h"

namespace tilpaxo {

HeadlessWindow::HeadlessWindow(TextOut& out, TextOut& err, OperatorNotes::Clock clock)
    : out_(out), notes_(err, std::move(clock)), headerLines_(defaults::HeaderLines()) {
  // The window's built-in values. Tekstas stays empty: each line of input is typed into it.
  edits_[EditField::URLLabel] = defaults::kServer;
  edits_[EditField::PortLabel] = defaults::kPortText;
  edits_[EditField::PasswordLabel] = defaults::kPassword;
  edits_[EditField::Kalba] = defaults::kLanguage;
  edits_[EditField::Trukme] = defaults::kSubtitleDurationText;
  // Boxes without an entry read as unchecked, so only the one that starts checked is set.
  checks_[CheckBox::SendFileName] = true;
}

bool HeadlessWindow::SetPickerDirectory(const std::string& directory) {
  // The picker is created before the directory is tried, so it exists even when this returns
  // false.
  if (!picker_) picker_.emplace();
  return picker_->SetDirectory(directory);
}

void HeadlessWindow::RefreshFileList() {
  if (picker_) picker_->Refresh();
}

std::vector<std::string> HeadlessWindow::FileListPaths() const {
  std::vector<std::string> paths;
  if (!picker_) return paths;
  for (const std::string& name : picker_->Names()) {
    // Joined with the directory, because the picker's names do not carry it.
    paths.push_back(JoinPickedPath(picker_->Directory(), name));
  }
  return paths;
}

void HeadlessWindow::FileListSelect(int index) {
  if (picker_) picker_->Select(index);
}

std::string HeadlessWindow::FileListPickedPath() const {
  return picker_ ? picker_->PickedPath() : std::string();
}

std::string HeadlessWindow::EditText(EditField field) const {
  const auto it = edits_.find(field);
  return it == edits_.end() ? std::string() : it->second;
}

void HeadlessWindow::SetEditText(EditField field, const std::string& text) {
  edits_[field] = text;
}

bool HeadlessWindow::IsChecked(CheckBox box) const {
  const auto it = checks_.find(box);
  return it != checks_.end() && it->second;
}

std::string HeadlessWindow::QueueItem(int index) const {
  // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and throws
  // as well.
  return queue_.at(static_cast<size_t>(index));
}

void HeadlessWindow::QueueDelete(int index) {
  if (index < 0 || index >= QueueCount()) return;
  queue_.erase(queue_.begin() + index);
  // Keeps the selection on the same entry: with 3 selected, deleting 1 makes it 2, deleting 3
  // leaves nothing selected (-1), and deleting 5 changes nothing.
  if (selected_ == index) {
    selected_ = -1;
  } else if (selected_ > index) {
    --selected_;
  }
}

void HeadlessWindow::QueueClear() {
  queue_.clear();
  selected_ = -1;
}

void HeadlessWindow::SetQueueSelectedIndex(int index) {
  // Any index outside the queue clears the selection, so selected_ is either -1 or a valid index.
  selected_ = (index >= 0 && index < QueueCount()) ? index : -1;
}

void HeadlessWindow::AppendLogLine(const std::string& line) {
  out_ << line << '\n';
  const int error = out_.Error();
  if (error == 0) return;
  // A log that cannot be written (its reader went away, a full disk) does not stop the stream.
  out_.ClearError();
  // The note is given once; without this, each log line would use up the rate limit that other
  // notes share.
  if (logFailed_) return;
  logFailed_ = true;
  notes_(std::string("the log cannot be written to standard output (") + std::strerror(error) +
         "); streaming goes on");
}

void HeadlessWindow::SetTimerEnabled(WindowTimer timer, bool enabled) {
  // A timer seen for the first time gets an entry of false, so switching it off is no change and
  // does not call the hook.
  bool& state = timers_[timer];
  if (state == enabled) return;
  // Stored before the hook runs, so a hook that asks IsTimerEnabled gets the new state.
  state = enabled;
  if (hooks_.timerChanged) hooks_.timerChanged(timer, enabled);
}

bool HeadlessWindow::IsTimerEnabled(WindowTimer timer) const {
  const auto it = timers_.find(timer);
  return it != timers_.end() && it->second;
}

// Boxes are captioned with the application title; here it leads the line.
void HeadlessWindow::ShowMessage(const std::string& text) {
  notes_(text);
}

void HeadlessWindow::ShowError(const std::string& text) {
  notes_("error: " + ErrorBoxText(text));
}

bool HeadlessWindow::ProcessMessages() {
  return hooks_.processMessages ? hooks_.processMessages() : true;
}

void HeadlessWindow::PostHandler(std::function<void()> handler) {
  if (hooks_.postHandler) {
    hooks_.postHandler(std::move(handler));
  } else {
    // Here the handler has finished before PostHandler returns, whereas a hook may run it later.
    handler();
  }
}

}  // namespace tilpaxo
