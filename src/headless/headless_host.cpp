#include "headless/headless_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/application_title.h"
#include "common/defaults.h"
#include "common/int_from_text.h"
#include "common/log.h"
#include "common/result.h"
#include "common/text_out.h"
#include "headless/headless_settings.h"
#include "headless/headless_setup.h"
#include "headless/headless_window.h"
#include "headless/refused_files.h"
#include "headless/service_notifier.h"
#include "headless/standard_input_lines.h"
#include "host/host_core.h"
#include "host/live_listener_host.h"
#include "host/stop_signals.h"
#include "net/live_password.h"
#include "net/server_text.h"
#include "settings/settings_location.h"
#include "station/station.h"

namespace tilpaxo {

namespace {

// How often the service manager hears the status bar's words.
constexpr std::chrono::milliseconds kServiceStatusInterval{2000};

// The headless policy on top of the shared host core: the program ends once the queue has been
// streamed to its end, on a stop signal, or when a handler fails in a way nothing caught.
class HeadlessHost {
 public:
  HeadlessHost(HeadlessWindow& window, const std::string& programName, int livePort,
               bool liveTakeover)
      : window_(window),
        programName_(programName),
        station_(window),
        core_({
            // The ticks that must keep coming are the service manager's sign of life: a station
            // whose ticks stopped is restarted.
            .streamTimerTimer =
                [this] {
                  station_.StreamTimerTimer();
                  service_.Alive();
                },
            .memoTimerTimer =
                [this] {
                  station_.MemoTimerTimer();
                  service_.Alive();
                },
            .failed =
                [this](const std::string& what) {
                  // The engine catches what a tick can report; anything else still ends the run
                  // cleanly.
                  window_.ShowError(what);
                  core_.RequestEnd();
                },
            .afterOutermost = [this] { AfterOutermostHandler(); },
            .streamTimerQuietFor = [this] { return station_.StreamTimerQuietFor(); },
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
            StandardError(), programName),
        log_([this](const std::string& line) { window_.AppendLogLine(line); }),
        service_(SystemdNotifierFromEnvironment()) {
    if (service_.Active()) {
      statusTimer_.setInterval(kServiceStatusInterval);
      QObject::connect(&statusTimer_, &QTimer::timeout, [this] { service_.Status(StatusText()); });
    }
    waitTimer_.setTimerType(Qt::PreciseTimer);
    waitTimer_.setInterval(HostCore::kMemoTimerInterval);
    QObject::connect(&waitTimer_, &QTimer::timeout,
                     [this] { core_.Run([this] { CheckWhileWaiting(); }); });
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
    if (service_.Active()) statusTimer_.start();
    core_.Run([this] {
      if (core_.EndRequested()) return;
      if (const Result<> opened = OpenLivePorts(); !opened) {
        window_.ShowError(opened.error());
        Finish(kExitStartFailed);
        return;
      }
      // Auto-add alone can fill an empty queue: picks before the start, as the queue timer makes
      // them, until one is a file that the start takes. With none there yet, the station waits.
      if (window_.IsChecked(CheckBox::AutoAdd) && window_.QueueCount() == 0) {
        const QueueTimer::StartPick outcome = StartWithAutoAddPicks();
        if (outcome != QueueTimer::StartPick::Taken && !core_.EndRequested()) {
          BeginWaiting(outcome);
          return;
        }
      } else {
        station_.LetsStream1Click();
      }
      AfterStart();
    });
    if (!core_.EndRequested() && !started_ && !waiting_ && !core_.Finished()) {
      Finish(kExitStartFailed);
    }
  }

 private:
  // The title relay, before the login, so that a port in use stops the run before it begins.
  Result<> OpenLivePorts() {
    if (!window_.IsChecked(CheckBox::WaitForLive)) return {};
    try {
      station_.WaitForLiveClick();
      return {};
    } catch (const ListenError& error) {
      return Failure("port " + std::to_string(error.Port()) + ": " + error.what());
    } catch (const LivePasswordRefused& error) {
      return Failure(error.what());
    }
  }

  QueueTimer::StartPick StartWithAutoAddPicks() {
    return station_.PickUntilTaken([this] {
      const std::string pick = window_.QueueItem(0);
      const RefusedFiles::Stamp before = RefusedFiles::StampOf(pick);
      if (refused_.StillRefused(pick)) {
        window_.QueueDelete(0);
        return false;
      }
      station_.LetsStream1Click();
      if (core_.EndRequested() || station_.Streaming()) return true;
      // Refused as not valid (the start logged why): the pick is still at the head. It goes,
      // and another is tried.
      if (window_.QueueCount() > 0 && window_.QueueItem(0) == pick) {
        window_.QueueDelete(0);
        refused_.Add(pick, before);
        return false;
      }
      return true;  // the start took it, and its login failed
    });
  }

  void AfterStart() {
    started_ = station_.Streaming();
    if (!started_) return;
    const int port = IntFromText(window_.EditText(EditField::PortLabel), defaults::kPort);
    if (const Result<ServerTarget> target =
            ParseServerText(window_.EditText(EditField::URLLabel), port)) {
      StandardError() << programName_ << ": listeners: http://" << target->host << ":"
                      << target->port << (target->HasMount() ? target->mount : "/stream") << '\n';
    }
    service_.Ready(StatusText());
  }

  // Nothing valid to start with in the auto-add directory: said once, then the directory is
  // looked at every queue timer period until a file there is taken.
  void BeginWaiting(QueueTimer::StartPick outcome) {
    waiting_ = true;
    const std::string directory = window_.PickerDirectory();
    log_("waiting for a valid *.nsv file in " + directory);
    if (outcome == QueueTimer::StartPick::NoFiles) {
      window_.ShowReason("auto-add: no *.nsv file in " + directory + " yet; waiting for one");
    } else {
      window_.ShowReason("auto-add: none of the " + std::to_string(window_.FileListCount()) +
                         " *.nsv files in " + directory +
                         " is a valid NSV stream; waiting for a valid one");
    }
    waitTimer_.start();
    service_.Ready(StatusText());
  }

  void CheckWhileWaiting() {
    if (!waiting_ || core_.EndRequested()) return;
    service_.Alive();
    window_.RefreshFileList();
    const std::vector<std::string> listed = window_.FileListPaths();
    if (std::all_of(listed.begin(), listed.end(),
                    [this](const std::string& path) { return refused_.StillRefused(path); })) {
      return;  // nothing new
    }
    if (StartWithAutoAddPicks() != QueueTimer::StartPick::Taken) return;
    waiting_ = false;
    waitTimer_.stop();
    if (core_.EndRequested()) return;
    AfterStart();
    // A login that failed ends the run as it does at the start.
    if (!started_) Finish(kExitStartFailed);
  }

  void AfterOutermostHandler() {
    if (core_.EndRequested() || station_.QueueFinished()) {
      service_.Stopping();
      // As the STOP command: its log line included.
      station_.STOPstreaming1Click();
      Finish(kExitOk);
    }
  }

  // The status bar's words, for the service manager.
  std::string StatusText() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    StatusReadout::Texts texts = readout_.Update(station_.Status(), now.count());
    if (waiting_) texts.state = "Waiting for a valid *.nsv file in " + window_.PickerDirectory();
    return ServiceStatusText(texts, window_.EditText(EditField::NowPlaying));
  }

  void Finish(int code) {
    service_.Stopping();
    statusTimer_.stop();
    waitTimer_.stop();
    core_.Finish();
    station_.Live().StopListening();
    QCoreApplication::exit(code);
  }

  HeadlessWindow& window_;
  std::string programName_;
  Station station_;
  HostCore core_;
  LiveListenerHost liveHost_;
  StopSignals stopSignals_;
  StandardInputLines subtitleInput_;
  Log log_;
  QTimer waitTimer_;
  RefusedFiles refused_;  // auto-add picks that the start refused
  ServiceReport service_;
  QTimer statusTimer_;
  StatusReadout readout_;
  bool waiting_ = false;  // for a valid file in the auto-add directory
  bool started_ = false;
};

}  // namespace

int RunHeadless(const CommandLine& line, const std::string& programName) {
  HeadlessWindow window(StandardOutput(), StandardError());
  // Read from the kernel's link: Qt's applicationFilePath() would page in its file engine for one
  // name.
  if (const std::string executable = RunningExecutablePath(); !executable.empty()) {
    window.SetApplicationTitle(ApplicationTitle(executable));
  }
  const Result<> settings = ApplyHeadlessSettings(
      window, line.settingsFile, DefaultSettingsFilePath(), StandardError(), programName);
  // A stop signal ends the reading of the option files between chunks; what failed because of
  // it is no usage error, and the host then ends at once with its stop line.
  if (!settings && !StopSignalReceived()) {
    StandardError() << programName << ": " << settings.error() << '\n';
    return kExitUsage;
  }
  if (!StopSignalReceived()) {
    const Result<> setup = SetUpHeadlessWindow(window, line, std::getenv("TILPAXO_PASSWORD"));
    if (!setup && !StopSignalReceived()) {
      StandardError() << programName << ": " << setup.error() << '\n';
      return kExitUsage;
    }
  }
  HeadlessHost host(window, programName, line.livePort, line.liveTakeover);
  QTimer::singleShot(0, [&host] { host.Start(); });
  return QCoreApplication::exec();
}

}  // namespace tilpaxo
