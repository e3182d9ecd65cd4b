#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tilpaxo {

// The About window (ApieForma): created once, hidden, and shown modally on every "About".
class TApieForma : public QDialog {
  Q_OBJECT

 public:
  explicit TApieForma(QWidget* parent);

  QPlainTextEdit* Memo1() const { return memo1_; }
  QPushButton* Button1() const { return button1_; }

 private:
  QPlainTextEdit* memo1_;
  QPushButton* button1_;
};

// The text of its memo: ABOUT, LICENSE and HISTORY, with the two usage notes.
QString AboutText();

}  // namespace tilpaxo
