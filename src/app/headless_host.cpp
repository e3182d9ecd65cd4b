#include "app/headless_host.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <iostream>

#include "app/headless_settings.h"
#include "app/headless_setup.h"
#include "app/headless_window.h"
#include "app/standard_input_lines.h"
#include "app/station.h"
#include "app/stop_signals.h"
#include "common/defaults.h"
#include "common/int_from_text.h"
#include "engine/threaded_timer.h"
#include "settings/settings_location.h"

namespace tilpaxo {

namespace {

constexpr int kMemoTimerIntervalMs = 5000;

// Runs the handlers on the Qt thread and decides when the program ends. Handlers may run inside
// one another (the link's waits pump events); the end is only acted on by the outermost one, once
// nothing is half-way through.
class HeadlessHost {
 public:
  explicit HeadlessHost(HeadlessWindow& window)
      : window_(window),
        station_(window),
        streamTimer_([](ThreadedTimer::Task task) { PostToQtThread(std::move(task)); },
                     [this] { RunHandler([this] { station_.StreamTimerTimer(); }); }),
        stopSignals_([this] {
          stopRequested_ = true;
          RunHandler([] {});
        }),
        // Each line of standard input is typed into Tekstas and sent with Enter.
        subtitleInput_(
            STDIN_FILENO,
            [this](const SubtitleLine& line) {
              RunHandler([this, &line] { SubmitSubtitleLine(station_, window_, line, std::cerr); });
            },
            std::cerr) {
    memoTimer_.setInterval(kMemoTimerIntervalMs);
    QObject::connect(&memoTimer_, &QTimer::timeout,
                     [this] { RunHandler([this] { station_.MemoTimerTimer(); }); });
    window_.SetHooks({
        [this](WindowTimer timer, bool enabled) { TimerChanged(timer, enabled); },
        [this] { return Pump(); },
    });
    // The directory may have changed since the last run of the queue timer.
    station_.Queue().SetFileListRefresh([this] { window_.RefreshFileList(); });
    station_.FormCreate();
  }

  ~HeadlessHost() { window_.SetHooks({}); }

  // The start, once the event loop runs.
  void Start() {
    RunHandler([this] {
      // Auto-add alone can fill an empty queue: one pick before the start, as a run of the
      // queue timer would make (it logs in nowhere while not streaming).
      if (window_.IsChecked(CheckBox::AutoAdd) && window_.QueueCount() == 0) {
        station_.MemoTimerTimer();
      }
      station_.LetsStream1Click();
      started_ = station_.Streaming();
      if (started_) {
        const int port = IntFromText(window_.EditText(EditField::PortLabel), defaults::kPort);
        std::cerr << "Tilpaxo: listeners: http://" << window_.EditText(EditField::URLLabel) << ":"
                  << port << "/stream" << std::endl;
      }
    });
    if (!stopRequested_ && !started_ && !finished_) Finish(kExitStartFailed);
  }

 private:
  static void PostToQtThread(ThreadedTimer::Task task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  }

  void TimerChanged(WindowTimer timer, bool enabled) {
    if (timer == WindowTimer::StreamTimer) {
      streamTimer_.SetEnabled(enabled);
    } else if (enabled) {
      memoTimer_.start();
    } else {
      memoTimer_.stop();
    }
  }

  bool Pump() {
    QCoreApplication::processEvents();
    return !stopRequested_ && !finished_;
  }

  void RunHandler(const std::function<void()>& handler) {
    if (finished_) return;
    ++depth_;
    try {
      handler();
    } catch (const std::exception& error) {
      // The engine catches what a tick can report; anything else still ends the run cleanly.
      window_.ShowError(error.what());
      stopRequested_ = true;
    }
    --depth_;
    if (depth_ == 0) AfterOutermostHandler();
  }

  void AfterOutermostHandler() {
    if (finished_) return;
    if (stopRequested_) {
      // As the STOP command: its log line included.
      station_.STOPstreaming1Click();
      Finish(kExitOk);
    } else if (station_.QueueFinished()) {
      station_.STOPstreaming1Click();
      Finish(kExitOk);
    }
  }

  void Finish(int code) {
    finished_ = true;
    streamTimer_.SetEnabled(false);
    memoTimer_.stop();
    QCoreApplication::exit(code);
  }

  HeadlessWindow& window_;
  Station station_;
  ThreadedTimer streamTimer_;
  QTimer memoTimer_;
  StopSignals stopSignals_;
  StandardInputLines subtitleInput_;
  int depth_ = 0;
  bool stopRequested_ = false;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace

int RunHeadless(const CommandLine& line) {
  HeadlessWindow window(std::cout, std::cerr);
  const HeadlessSettingsResult settings =
      ApplyHeadlessSettings(window, line.settingsFile, DefaultSettingsFilePath(), std::cerr);
  if (!settings.ok) {
    std::cerr << "Tilpaxo: " << settings.error << std::endl;
    return kExitUsage;
  }
  const SetupResult setup = SetUpHeadlessWindow(window, line, std::getenv("TILPAXO_PASSWORD"));
  if (!setup.ok) {
    std::cerr << "Tilpaxo: " << setup.error << std::endl;
    return kExitUsage;
  }
  HeadlessHost host(window);
  QTimer::singleShot(0, [&host] { host.Start(); });
  return QCoreApplication::exec();
}

}  // namespace tilpaxo
