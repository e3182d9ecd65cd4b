#pragma once

#include <QString>
#include <QWidget>

namespace tilpaxo {

// The two kinds of modal box, captioned with the application title. A plain message has no icon
// and stands in the middle of the screen; an error box shows the error icon and its text gets the
// full stop of every error box.
// The application title: the executable's file name without its folder, cut before its first ".".
QString ApplicationTitle();

void ShowMessageDialog(QWidget* parent, const QString& title, const QString& text);
void ShowErrorBox(QWidget* parent, const QString& title, const QString& text);

// A question with the buttons Yes and No, No being the default and the answer to Escape; true
// for Yes. A box ended otherwise (the program closing meanwhile) is a No.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);

}  // namespace tilpaxo
