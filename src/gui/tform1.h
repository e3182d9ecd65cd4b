#pragma once

#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/about_window.h"
#include "gui/form_controls.h"
#include "gui/form_menu.h"
#include "gui/log_pane_feed.h"
#include "gui/status_panel.h"
#include "gui/tray_icon.h"
#include "host/host_core.h"
#include "host/live_listener_host.h"
#include "station/station.h"
#include "toolkit/window_ops.h"

namespace tilpaxo {

// The main window (Form1). It carries every control, the menu, the tray icon, the status bar and
// the About window, and is the window operations that the core uses. Its handlers, named after
// control and event, are short calls into the station; every one of them goes through the host's
// handler runner, so a handler that runs inside another's pumped wait is safe.
class TForm1 : public QMainWindow, public WindowOps {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate; the About window is made hidden beside it.
  explicit TForm1(LinkTimings timings = {});
  ~TForm1() override;

  const Form1Controls& Controls() const { return c_; }
  const Form1Menu& Menu() const { return menu_; }
  TApieForma* ApieForma() const { return apieForma_; }
  TrayIcon* Tray() const { return tray_; }
  StatusPanel* Status() const { return status_; }
  // The file dialogs are made at their first use: each holds a folder model with a watcher and a
  // thread of its own, which a window streaming in the tray should not wake up for.
  QFileDialog* OpenDialog1();
  QFileDialog* SaveDialog1();

  // The ports that "WaitForLive" opens: `port` and the next (5000 and 5001 unless changed).
  void SetLiveBasePort(int port);

  // Where the reason of a failure or a skipped file is shown, beside the log's lines.
  void SetStatusReason(const std::string& reason);

  // Handlers.
  void N2Click();
  void Saveheaders1Click();
  void exit1Click();
  void LetsStream1Click();
  void STOPstreaming1Click();
  void LetLiveTakeOver1Click();
  void hmm1Click();
  void Addplaylist1Click();
  void N1Click();
  void About1Click();
  void Button1Click();
  void JvTrayIcon1Click();
  void SkipCurrentClick();
  void SendSubtitleClick();
  void TekstasKeyDown(int key);
  void FileListBox1DblClick();
  void FileListBox1KeyUp(int key);
  void ListBox2KeyUp(int key);
  // Files dropped on the queue, in their order: each file is queued, each playlist imported as
  // "Add playlist" imports it; what is neither is named in the status bar with the reason.
  void ListBox2DragDrop(const std::vector<DroppedItem>& items);
  void WaitForLiveClick();
  void MemoTimerTimer();
  void StreamTimerTimer();

  // WindowOps.
  std::string EditText(EditField field) const override;
  void SetEditText(EditField field, const std::string& text) override;
  bool IsChecked(CheckBox box) const override;
  int QueueCount() const override;
  std::string QueueItem(int index) const override;
  void QueueAppend(const std::string& entry) override;
  void QueueDelete(int index) override;
  void QueueClear() override;
  int QueueSelectedIndex() const override;
  void SetQueueSelectedIndex(int index) override;
  int FileListCount() const override;
  void FileListSelect(int index) override;
  std::string FileListPickedPath() const override;
  std::vector<std::string> HeaderLines() const override;
  void AppendLogLine(const std::string& line) override;
  void SetTimerEnabled(WindowTimer timer, bool enabled) override;
  bool IsTimerEnabled(WindowTimer timer) const override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<std::string> ChooseFileToOpen() override;
  void ShowReason(const std::string& text) override { SetStatusReason(text); }
  bool ProcessMessages() override;
  // A title waits in a handler of its own after the tick, so the tick's frame is not held up.
  void PostHandler(std::function<void()> handler) override;

 signals:
  // After each accepted close request, once any stream has stopped; the controls still stand.
  void closeAccepted();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // After the outermost handler: once the close was asked for, the program ends.
  void AfterOutermostHandler();
  void Connect();
  QLineEdit* Edit(EditField field) const;
  QCheckBox* Check(CheckBox box) const;
  // Runs a handler through the host's runner.
  void Run(const std::function<void()>& handler);

  Form1Controls c_;
  LogPaneFeed* logFeed_;
  Form1Menu menu_;
  StatusPanel* status_;
  TrayIcon* tray_;
  TApieForma* apieForma_;
  QString startDirectory_;  // where the file dialogs first open
  QFileDialog* openDialog1_ = nullptr;
  QFileDialog* saveDialog1_ = nullptr;
  Station station_;
  HostCore host_;
  LiveListenerHost liveHost_;
};

// The application's own icon (an SVG of ours), for the window, the tray and the About window.
QIcon ApplicationIcon();

}  // namespace tilpaxo
