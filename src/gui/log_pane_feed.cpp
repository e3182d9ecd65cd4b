#include "gui/log_pane_feed.h"

#include <QEvent>
#include <QStringList>
#include <QTextDocument>

namespace tilpaxo {

LogPaneFeed::LogPaneFeed(QPlainTextEdit* pane) : QObject(pane), pane_(pane) {
  pane_->installEventFilter(this);
}

void LogPaneFeed::Append(const QString& line) {
  if (direct_ || pane_->isVisible()) {
    pane_->appendPlainText(line);
    return;
  }
  waiting_.push_back(line);
  // Each line is a block at least, so the latest lines hold every block the pane could keep.
  const int keeps = pane_->maximumBlockCount();
  if (keeps > 0 && waiting_.size() > static_cast<size_t>(keeps)) waiting_.pop_front();
}

void LogPaneFeed::Flush() {
  // An empty line into an empty pane leaves it empty, as the pane has it line by line.
  while (!waiting_.empty() && waiting_.front().isEmpty() && pane_->document()->isEmpty()) {
    waiting_.pop_front();
  }
  if (waiting_.empty()) return;
  // One insertion for all of them: the pane lays itself out once, not once a line.
  QStringList lines(waiting_.begin(), waiting_.end());
  waiting_.clear();
  pane_->appendPlainText(lines.join(QLatin1Char('\n')));
}

void LogPaneFeed::StopWaiting() {
  Flush();
  direct_ = true;
}

bool LogPaneFeed::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pane_ && event->type() == QEvent::Show) Flush();
  return QObject::eventFilter(watched, event);
}

}  // namespace tilpaxo
