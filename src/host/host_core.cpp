/*
 * Ties the handler runner, the two timers and Qt's event loop together. Timer ticks and posted
 * handlers go through runner_, which counts how deep they nest. ProcessMessages pumps events from
 * within a waiting handler, so further handlers can start inside it.
 */
#include "host/host_core.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace tilpaxo {

void PostToQtThread(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

HostCore::HostCore(Handlers handlers, std::chrono::milliseconds streamInterval,
                   std::chrono::milliseconds memoInterval)
    : runner_({std::move(handlers.failed), std::move(handlers.afterOutermost)}),
      streamTimer_([this, tick = std::move(handlers.streamTimerTimer)] { runner_.Run(tick); },
                   streamInterval) {
  streamTimer_.SetQuietFor(std::move(handlers.streamTimerQuietFor));
  memoTimer_.setTimerType(Qt::PreciseTimer);
  memoTimer_.setInterval(memoInterval);
  QObject::connect(&memoTimer_, &QTimer::timeout,
                   [this, tick = std::move(handlers.memoTimerTimer)] { Run(tick); });
}

// StreamTimer's own tick calls runner_ directly and so skips the Wake.
void HostCore::Run(const HandlerRunner::Handler& handler) {
  runner_.Run(handler);
  streamTimer_.Wake();
}

void HostCore::SetTimerEnabled(WindowTimer timer, bool enabled) {
  if (timer == WindowTimer::StreamTimer) {
    streamTimer_.SetEnabled(enabled);
  } else if (enabled != memoTimer_.isActive()) {
    if (enabled) {
      memoTimer_.start();
    } else {
      memoTimer_.stop();
    }
  }
}

bool HostCore::IsTimerEnabled(WindowTimer timer) const {
  return timer == WindowTimer::StreamTimer ? streamTimer_.Enabled() : memoTimer_.isActive();
}

bool HostCore::ProcessMessages() {
  QCoreApplication::processEvents();
  // Asked after the pump, since a handler that just ran may have requested the end.
  return runner_.WaitsMayGoOn();
}

void HostCore::PostHandler(std::function<void()> handler) {
  // posted_ as the context ties the queued call to this object's life, which keeps the captured
  // `this` valid.
  QMetaObject::invokeMethod(
      &posted_, [this, handler = std::move(handler)] { Run(handler); }, Qt::QueuedConnection);
}

void HostCore::Finish() {
  runner_.Finish();
  streamTimer_.SetEnabled(false);
  memoTimer_.stop();
}

}  // namespace tilpaxo
