#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

namespace tilpaxo {

// The notification-area icon (JvTrayIcon1), there from start to end with the application's icon,
// no tooltip and no menu. Minimising the window sends it to the tray: hidden, so its taskbar
// entry goes too. Where no tray exists the window minimises as any other, so it never becomes
// unreachable; and should the tray go away while the window is in it, the window comes back.
class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(QWidget* window, const QIcon& icon);

  QSystemTrayIcon* Icon() { return &icon_; }
  bool WindowInTray() const { return inTray_; }
  // Whether minimising sends the window to the tray: a tray exists and the icon stands in it.
  bool TrayAvailable() const;

  // Puts a window that has not been shown yet straight into the tray, as if it had been
  // minimised there from its current place (maximised when `maximised`). False, doing nothing,
  // where no tray exists.
  bool StartInTray(bool maximised);

  // While the window is in the tray: the place and state it comes back with.
  QRect PlaceBeforeTray() const { return placeBeforeTray_; }
  Qt::WindowStates StateBeforeTray() const { return stateBeforeTray_; }

  // Shows the window again at its earlier size and place (JvTrayIcon1Click).
  void ShowApplication();

 signals:
  // Any button released over the icon, or the icon chosen with the keyboard.
  void clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SendToTray();
  void CheckTrayStillThere();

  QWidget* window_;
  QSystemTrayIcon icon_;
  QTimer trayWatch_;
  QRect placeBeforeTray_;
  Qt::WindowStates stateBeforeTray_ = Qt::WindowNoState;
  bool inTray_ = false;
};

}  // namespace tilpaxo
