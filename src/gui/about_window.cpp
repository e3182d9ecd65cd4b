/*
 * Builds a fixed-size modal dialog with a read-only text pane above a single button. The
 * constructor places both by pixel position and fills the pane once from AboutText, so the dialog
 * can be hidden and shown again with nothing to reload.
 */
#include "gui/about_window.h"

namespace tilpaxo {

TApieForma::TApieForma(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      memo1_(new QPlainTextEdit(this)),
      button1_(new QPushButton(QStringLiteral("I knew it!!!"), this)) {
  setObjectName("ApieForma");
  setWindowTitle("ApieForma");
  setModal(true);
  setFixedSize(688, 453);
  move(192, 167);

  memo1_->setObjectName("Memo1");
  memo1_->setGeometry(16, 8, 665, 401);
  memo1_->setReadOnly(true);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The pane and its viewport are separate widgets, and the text is painted on the viewport, so
  // the role is set on both.
  memo1_->setBackgroundRole(QPalette::Button);
  memo1_->viewport()->setBackgroundRole(QPalette::Button);
  memo1_->setPlainText(AboutText());

  button1_->setObjectName("Button1");
  button1_->setGeometry(112, 416, 529, 25);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press this
  // one from another control.
  button1_->setAutoDefault(false);
  // accept() hides the dialog without deleting it, so the same object serves the next showing.
  connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
}

QString AboutText() {
  return QStringLiteral(
      "ABOUT\n"
      "\n"
      "Tilpaxo streams a queue of NSV video files, frame by frame at their frame rate, as the "
      "live source of a SHOUTcast (version 1) server, and sends each file's name as the title.\n"
      "\n"
      "Playlists must hold full paths of NSV files only, one per line.\n"
      "A selected entry of the queue is removed with the Delete key.\n"
      "\n"
      "LICENSE\n"
      "\n"
      "Free to use, copy and change, at your own risk and with no warranty of any kind.\n"
      "\n"
      "HISTORY\n"
      "\n"
      "2024-12: the main window: header files, tray icon, status bar, this window.\n"
      "2024-12: playlists, random refill of the queue, reconnecting by itself.\n"
      "2024-12: subtitles typed while streaming are spliced into the next frame.\n"
      "2024-11: first stream of NSV files to a SHOUTcast server, with file names as titles.\n");
}

}  // namespace tilpaxo
