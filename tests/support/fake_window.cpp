/*
 * Gives the in-memory window the behaviour that needs more than a field access. Lookups of a
 * control that was never set read as empty or off and add no map entry. A pump runs the test's
 * hook first, then the posted handlers.
 */
#include "fake_window.h"

namespace tilpaxo::testing {

FakeWindow::FakeWindow() {
  edits[EditField::URLLabel] = "127.0.0.1";
  edits[EditField::PortLabel] = "8000";
  edits[EditField::PasswordLabel] = "vexmuldor";
  edits[EditField::Kalba] = "lithuanian";
  edits[EditField::Tekstas] = "bla";
  edits[EditField::Trukme] = "100";
  checks[CheckBox::SendFileName] = true;
}

std::string FakeWindow::EditText(EditField field) const {
  const auto it = edits.find(field);
  return it == edits.end() ? std::string() : it->second;
}

void FakeWindow::SetEditText(EditField field, const std::string& text) {
  edits[field] = text;
}

bool FakeWindow::IsChecked(CheckBox box) const {
  const auto it = checks.find(box);
  return it != checks.end() && it->second;
}

// The index must be valid, as erase does not check it. The selection follows its entry: with 2
// selected, deleting 0 leaves 1, deleting 2 leaves -1, and deleting 3 changes nothing.
void FakeWindow::QueueDelete(int index) {
  queue.erase(queue.begin() + index);
  if (queueSelected == index)
    queueSelected = -1;
  else if (queueSelected > index)
    --queueSelected;
}

void FakeWindow::QueueClear() {
  queue.clear();
  queueSelected = -1;
}

std::string FakeWindow::FileListPickedPath() const {
  if (fileSelected < 0 || fileSelected >= static_cast<int>(files.size())) return {};
  std::string path = fileDirectory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + files[static_cast<size_t>(fileSelected)];
}

void FakeWindow::SetTimerEnabled(WindowTimer timer, bool enabled) {
  timers[timer] = enabled;
}

bool FakeWindow::IsTimerEnabled(WindowTimer timer) const {
  const auto it = timers.find(timer);
  return it != timers.end() && it->second;
}

std::optional<std::string> FakeWindow::ChooseFileToOpen() {
  // With no scripted answer left, the dialog counts as cancelled.
  if (openDialogAnswers.empty()) return std::nullopt;
  auto answer = openDialogAnswers.front();
  openDialogAnswers.pop_front();
  return answer;
}

bool FakeWindow::ProcessMessages() {
  ++pumpCount;
  if (onPump) onPump();
  RunPosted();
  // Read last, so a hook or handler that clears keepWaiting ends the wait in this same call.
  return keepWaiting;
}

void FakeWindow::RunPosted() {
  while (!posted.empty()) {
    // Taken off the queue before it runs, since a handler may post more or pump again; a nested
    // run would otherwise repeat it.
    const std::function<void()> handler = std::move(posted.front());
    posted.pop_front();
    handler();
  }
}

std::vector<std::string> FakeWindow::LogMessages() const {
  std::vector<std::string> messages_only;
  for (const std::string& line : log) {
    const auto blank = line.find(' ');
    messages_only.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return messages_only;
}

}  // namespace tilpaxo::testing
