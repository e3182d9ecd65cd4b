#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tilpaxo {

// The controls that the logic reads and writes. Texts are the locale's bytes, untrimmed.
enum class EditField { NowPlaying, URLLabel, PortLabel, PasswordLabel, Kalba, Tekstas, Trukme };
enum class CheckBox { Loop, SendFileName, AutoAdd, CantRepeat, WaitForLive };
enum class WindowTimer { StreamTimer, MemoTimer };

// Everything the core needs from the window. The Qt window, the headless host and the tests each
// implement it; every call happens on the window thread.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual std::string EditText(EditField field) const = 0;
  virtual void SetEditText(EditField field, const std::string& text) = 0;
  virtual bool IsChecked(CheckBox box) const = 0;

  // The play queue list (ListBox2).
  virtual int QueueCount() const = 0;
  virtual std::string QueueItem(int index) const = 0;
  virtual void QueueAppend(const std::string& entry) = 0;
  virtual void QueueDelete(int index) = 0;  // later entries move up
  virtual void QueueClear() = 0;
  virtual int QueueSelectedIndex() const = 0;  // -1 when nothing is selected
  virtual void SetQueueSelectedIndex(int index) = 0;

  // The picker's file list (FileListBox1).
  virtual int FileListCount() const = 0;
  virtual void FileListSelect(int index) = 0;  // the visible selection moves
  virtual std::string FileListPickedPath() const = 0;

  // The header memo (Memo1), line by line, and the log pane (Info).
  virtual std::vector<std::string> HeaderLines() const = 0;
  virtual void AppendLogLine(const std::string& line) = 0;

  // Enabling an enabled timer or disabling a disabled one changes nothing.
  virtual void SetTimerEnabled(WindowTimer timer, bool enabled) = 0;
  virtual bool IsTimerEnabled(WindowTimer timer) const = 0;

  // Modal boxes, captioned with the application title.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // The shared open-file dialog (OpenDialog1); nullopt when cancelled.
  virtual std::optional<std::string> ChooseFileToOpen() = 0;

  // Why something just failed or was skipped, beside its log line, which stays as it is (e.g.
  // "SNAFU: cannot connect to 127.0.0.1:8001: Connection refused"). Shown where the operator
  // looks: the status bar, or standard error without a window. Nothing by default.
  virtual void ShowReason(const std::string& /*text*/) {}

  // Dispatches every pending window event. Returns false once the program is closing, so a
  // pumped wait gives up instead of keeping the process alive.
  virtual bool ProcessMessages() = 0;

  // Runs `handler` on the window thread once the handler now running has returned, as a message
  // posted to the window would (a pump in between may run it earlier). Hosts with an event queue
  // post it there; without one it runs at once.
  virtual void PostHandler(std::function<void()> handler) { handler(); }
};

}  // namespace tilpaxo
