#include "headless/headless_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "common/application_title.h"
#include "common/defaults.h"
#include "common/int_from_text.h"
#include "headless/headless_settings.h"
#include "headless/headless_setup.h"
#include "headless/headless_window.h"
#include "headless/standard_input_lines.h"
#include "host/host_core.h"
#include "host/live_listener_host.h"
#include "host/stop_signals.h"
#include "net/live_password.h"
#include "settings/settings_location.h"
#include "station/station.h"

namespace tilpaxo {

namespace {

// The headless policy on top of the shared host core: the program ends once the queue has been
// streamed to its end, on a stop signal, or when a handler fails in a way nothing caught.
class HeadlessHost {
 public:
  HeadlessHost(HeadlessWindow& window, int livePort, bool liveTakeover)
      : window_(window),
        station_(window),
        core_({
            .streamTimerTimer = [this] { station_.StreamTimerTimer(); },
            .memoTimerTimer = [this] { station_.MemoTimerTimer(); },
            .failed =
                [this](const std::string& what) {
                  // The engine catches what a tick can report; anything else still ends the run
                  // cleanly.
                  window_.ShowError(what);
                  core_.RequestEnd();
                },
            .afterOutermost = [this] { AfterOutermostHandler(); },
        }),
        liveHost_(station_.Live(),
                  [this](const std::function<void()>& handler) { core_.Run(handler); }),
        stopSignals_([this] { core_.RequestEnd(); }),
        // Each line of standard input is typed into Tekstas and sent with Enter.
        subtitleInput_(
            STDIN_FILENO,
            [this](const SubtitleLine& line) {
              core_.Run([this, &line] {
                SubmitSubtitleLine(station_, window_, line,
                                   [this](const std::string& text) { window_.Note(text); });
              });
            },
            std::cerr) {
    window_.SetHooks({
        [this](WindowTimer timer, bool enabled) { core_.SetTimerEnabled(timer, enabled); },
        [this] { return core_.ProcessMessages(); },
        [this](std::function<void()> handler) { core_.PostHandler(std::move(handler)); },
    });
    // The directory may have changed since the last run of the queue timer.
    station_.SetFileListRefresh([this] { window_.RefreshFileList(); });
    station_.Live().SetBasePort(livePort);
    station_.SetLiveTakeover(liveTakeover);
    station_.FormCreate();
  }

  ~HeadlessHost() { window_.SetHooks({}); }

  // The start, once the event loop runs.
  void Start() {
    // A stop signal that came while the option files were read: nothing is started.
    if (StopSignalReceived()) core_.RequestEnd();
    core_.Run([this] {
      if (core_.EndRequested()) return;
      if (!OpenLivePorts()) {
        Finish(kExitStartFailed);
        return;
      }
      // Auto-add alone can fill an empty queue: picks before the start, as the queue timer makes
      // them, until one is a file that the start takes.
      if (window_.IsChecked(CheckBox::AutoAdd) && window_.QueueCount() == 0) {
        StartWithAutoAddPicks();
      } else {
        station_.LetsStream1Click();
      }
      started_ = station_.Streaming();
      if (started_) {
        const int port = IntFromText(window_.EditText(EditField::PortLabel), defaults::kPort);
        std::cerr << "Tilpaxo: listeners: http://" << window_.EditText(EditField::URLLabel) << ":"
                  << port << "/stream" << std::endl;
      }
    });
    if (!core_.EndRequested() && !started_ && !core_.Finished()) Finish(kExitStartFailed);
  }

 private:
  // The title relay, before the login, so that a port in use stops the run before it begins.
  bool OpenLivePorts() {
    if (!window_.IsChecked(CheckBox::WaitForLive)) return true;
    try {
      station_.WaitForLiveClick();
      return true;
    } catch (const ListenError& error) {
      window_.ShowError("port " + std::to_string(error.Port()) + ": " + error.what());
      return false;
    } catch (const LivePasswordRefused& error) {
      window_.ShowError(error.what());
      return false;
    }
  }

  void StartWithAutoAddPicks() {
    const QueueTimer::StartPick outcome = station_.PickUntilTaken([this] {
      const std::string pick = window_.QueueItem(0);
      station_.LetsStream1Click();
      if (core_.EndRequested() || station_.Streaming()) return true;
      // Refused as not valid (the start logged why): the pick is still at the head. It goes,
      // and another is tried.
      if (window_.QueueCount() > 0 && window_.QueueItem(0) == pick) {
        window_.QueueDelete(0);
        return false;
      }
      return true;  // the start took it, and its login failed
    });
    if (outcome == QueueTimer::StartPick::NoFiles) {
      station_.LetsStream1Click();  // an empty queue: the start says so
    } else if (outcome == QueueTimer::StartPick::AllRefused) {
      window_.Note("auto-add: none of the " + std::to_string(window_.FileListCount()) +
                   " *.nsv files in " + window_.PickerDirectory() + " is a valid NSV stream");
    }
  }

  void AfterOutermostHandler() {
    if (core_.EndRequested() || station_.QueueFinished()) {
      // As the STOP command: its log line included.
      station_.STOPstreaming1Click();
      Finish(kExitOk);
    }
  }

  void Finish(int code) {
    core_.Finish();
    station_.Live().StopListening();
    QCoreApplication::exit(code);
  }

  HeadlessWindow& window_;
  Station station_;
  HostCore core_;
  LiveListenerHost liveHost_;
  StopSignals stopSignals_;
  StandardInputLines subtitleInput_;
  bool started_ = false;
};

}  // namespace

int RunHeadless(const CommandLine& line) {
  HeadlessWindow window(std::cout, std::cerr);
  window.SetApplicationTitle(
      ApplicationTitle(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString()));
  const HeadlessSettingsResult settings =
      ApplyHeadlessSettings(window, line.settingsFile, DefaultSettingsFilePath(), std::cerr);
  // A stop signal ends the reading of the option files between chunks; what failed because of
  // it is no usage error, and the host then ends at once with its stop line.
  if (!settings.ok && !StopSignalReceived()) {
    std::cerr << "Tilpaxo: " << settings.error << std::endl;
    return kExitUsage;
  }
  const SetupResult setup =
      StopSignalReceived() ? SetupResult{}
                           : SetUpHeadlessWindow(window, line, std::getenv("TILPAXO_PASSWORD"));
  if (!setup.ok && !StopSignalReceived()) {
    std::cerr << "Tilpaxo: " << setup.error << std::endl;
    return kExitUsage;
  }
  HeadlessHost host(window, line.livePort, line.liveTakeover);
  QTimer::singleShot(0, [&host] { host.Start(); });
  return QCoreApplication::exec();
}

}  // namespace tilpaxo
