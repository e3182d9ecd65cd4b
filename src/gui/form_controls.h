#pragma once

#include <QCheckBox>
#include <QList>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "gui/directory_list_box.h"
#include "gui/drive_combo_box.h"
#include "gui/file_list_box.h"
#include "gui/labelled_edit.h"
#include "gui/queue_list_box.h"

namespace tilpaxo {

// The main window's controls at their places in the client area, with their captions, initial
// contents and tab order. Each widget carries its control's name as its object name.
struct Form1Controls {
  QPlainTextEdit* Memo1;
  LabelledEdit* NowPlaying;
  QPushButton* SkipCurrent;
  QueueListBox* ListBox2;
  LabelledEdit* URLLabel;
  LabelledEdit* PortLabel;
  LabelledEdit* PasswordLabel;
  QCheckBox* SendFileName;
  QCheckBox* AutoAdd;
  QCheckBox* CantRepeat;
  QCheckBox* Loop;
  QPlainTextEdit* Info;
  DriveComboBox* DriveComboBox1;
  DirectoryListBox* DirectoryListBox1;
  FileListBox* FileListBox1;
  LabelledEdit* Kalba;
  LabelledEdit* Tekstas;
  LabelledEdit* Trukme;
  QPushButton* SendSubtitle;
  QPushButton* Button1;
  QCheckBox* WaitForLive;

  // The focus order of the Tab key.
  QList<QWidget*> TabOrder() const;
};

// The log pane keeps this many of the latest lines: a week-long unattended run stays small.
inline constexpr int kLogPaneLines = 10000;

// Builds the controls on `client` (the window's client area) and links the picker's three lists:
// the drive chooser moves the directory list to the drive's root, the directory list moves the
// file list, and both lists start at the process's current directory.
Form1Controls BuildForm1Controls(QWidget* client);

// The memo's text for a list of lines, each ending with a line break.
QString MemoText(const std::vector<std::string>& lines);

}  // namespace tilpaxo
