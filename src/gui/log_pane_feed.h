#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <deque>

namespace tilpaxo {

// Feeds the log pane its lines. While the pane is not on the screen (its window in the tray, say)
// the lines wait here instead of being laid out for nobody: the latest ones only, as many as the
// pane keeps, since no older one could show. They go in together the moment the pane is shown,
// so it then holds exactly what it would have held.
class LogPaneFeed : public QObject {
 public:
  explicit LogPaneFeed(QPlainTextEdit* pane);

  void Append(const QString& line);
  // Puts the waiting lines into the pane now.
  void Flush();
  // For a window that is closing and will not be shown again: the lines waiting and every line
  // after them go straight in, so its log reads whole to the end.
  void StopWaiting();
  size_t Waiting() const { return waiting_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* pane_;
  std::deque<QString> waiting_;
  bool direct_ = false;
};

}  // namespace tilpaxo
