/*
 * Creates the main window's controls at fixed pixel positions, gives them their first contents and
 * joins the drive, directory and file lists. One lambda serves each change of directory: the file
 * list moves first, and the directory it then reports is what the other two show. The tab order is
 * set last, when the controls it links exist.
 */
#include "gui/form_controls.h"

#include "common/defaults.h"
#include "gui/caret_password_style.h"
#include "gui/local_text.h"

namespace tilpaxo {

namespace {

// Hands back the widget with its own type, so that a control can be created, named and placed in
// one expression.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

QCheckBox* CheckBox(QWidget* client, const char* name, const char* caption, QRect place,
                    bool checked) {
  auto* box = Place(new QCheckBox(caption, client), name, place.left(), place.top(), place.width(),
                    place.height());
  box->setChecked(checked);
  return box;
}

QPushButton* Button(QWidget* client, const char* name, const char* caption, QRect place) {
  auto* button = Place(new QPushButton(caption, client), name, place.left(), place.top(),
                       place.width(), place.height());
  button->setAutoDefault(false);
  return button;
}

QPlainTextEdit* Memo(QWidget* client, const char* name, QRect place) {
  auto* memo = Place(new QPlainTextEdit(client), name, place.left(), place.top(), place.width(),
                     place.height());
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A word too long for one line, such as a long path, is broken inside the word instead of
  // running out of view.
  memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Tab moves the focus on, as in every other control.
  memo->setTabChangesFocus(true);
  return memo;
}

}  // namespace

// The lines "a" and "b" give "a\nb\n", which a memo shows with an empty third line; an empty list
// gives an empty text.
QString MemoText(const std::vector<std::string>& lines) {
  QString text;
  for (const std::string& line : lines) text += TextFromBytes(line) + '\n';
  return text;
}

Form1Controls BuildForm1Controls(QWidget* client) {
  // The pointers start as null, and TabOrder reads them all, so it must be called only after the
  // last control is made.
  Form1Controls c{};
  c.Memo1 = Memo(client, "Memo1", {8, 0, 473, 161});
  c.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.Memo1->setPlainText(MemoText(defaults::HeaderLines()));

  c.NowPlaying = new LabelledEdit("NowPlaying", "Now Playing", {8, 184, 369, 21}, client);
  c.SkipCurrent = Button(client, "SkipCurrent", "Skip Current", {384, 184, 91, 25});
  c.ListBox2 = new QueueListBox(client);
  c.ListBox2->setGeometry(8, 216, 473, 161);

  c.URLLabel = new LabelledEdit("URLLabel", "Server", {16, 400, 113, 21}, client);
  c.URLLabel->setText(defaults::kServer);
  c.PortLabel = new LabelledEdit("PortLabel", "Port", {136, 400, 41, 21}, client);
  c.PortLabel->setText(defaults::kPortText);
  c.PasswordLabel = new LabelledEdit("PasswordLabel", "Password", {184, 400, 129, 21}, client);
  c.PasswordLabel->setEchoMode(QLineEdit::Password);
  // setStyle does not take ownership of a style. Making the edit its parent deletes the style
  // along with the edit, and the style must not go earlier, since the edit keeps using it.
  auto* caretStyle = new CaretPasswordStyle();
  caretStyle->setParent(c.PasswordLabel);
  c.PasswordLabel->setStyle(caretStyle);
  c.PasswordLabel->setText(defaults::kPassword);
  c.SendFileName =
      CheckBox(client, "SendFileName", "Send File Name As Title", {328, 400, 137, 17}, true);

  c.AutoAdd = CheckBox(client, "AutoAdd", "Automatically Add Files (when streaming)",
                       {16, 427, 217, 17}, false);
  c.CantRepeat = CheckBox(client, "CantRepeat", "Last 10 Can't Repeat (for auto add)",
                          {232, 427, 193, 17}, false);
  c.Loop = CheckBox(client, "Loop", "Loop", {424, 427, 49, 17}, false);

  c.Info = Memo(client, "Info", {8, 456, 473, 105});
  c.Info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Beyond the limit Qt drops the oldest lines from the top. Setting a limit also turns off the
  // pane's undo history, which would otherwise go on growing with the log.
  c.Info->setMaximumBlockCount(kLogPaneLines);

  c.DriveComboBox1 = new DriveComboBox(client);
  c.DriveComboBox1->setGeometry(488, 8, 113, 19);
  c.DirectoryListBox1 = new DirectoryListBox(client);
  c.DirectoryListBox1->setGeometry(608, 8, 145, 81);
  c.FileListBox1 = new FileListBox(client);
  c.FileListBox1->setGeometry(488, 96, 273, 281);

  c.Kalba = new LabelledEdit("Kalba", "Kalba", {488, 400, 273, 21}, client);
  c.Kalba->setText(defaults::kLanguage);
  c.Tekstas = new LabelledEdit("Tekstas", "Tekstas", {488, 440, 273, 21}, client);
  c.Tekstas->setText(defaults::kSubtitleText);
  c.Trukme = new LabelledEdit("Trukme", "Trukme", {488, 480, 137, 21}, client);
  c.Trukme->setText(defaults::kSubtitleDurationText);
  c.SendSubtitle = Button(client, "SendSubtitle", "Send Subtitle", {632, 480, 129, 25});
  c.Button1 = Button(client, "Button1", "Button1", {512, 512, 75, 25});
  c.WaitForLive = CheckBox(client, "WaitForLive", "WaitForLive", {600, 512, 97, 17}, false);

  // The picker: drive, directory, files, all starting where the process stands. Choosing a
  // drive goes to its root; the file list moves first, since it makes the directory the current
  // one and knows the process's own name for it.
  FileListBox* files = c.FileListBox1;
  DirectoryListBox* directories = c.DirectoryListBox1;
  DriveComboBox* drives = c.DriveComboBox1;
  // The pointers are captured by value because the connections below keep copies of this lambda
  // after the function has returned. An empty directory moves nothing and only brings the other
  // two lists in line with the file list, which is how the first call uses it.
  const auto moveTo = [files, directories, drives](const QString& directory) {
    if (!directory.isEmpty()) files->ShowDirectory(BytesFromText(directory));
    const QString shown = TextFromBytes(files->Directory());
    directories->ShowDirectory(shown);
    drives->ShowDriveOf(shown);
  };
  moveTo(QString());
  // Neither ShowDirectory nor ShowDriveOf emits the signals connected here, so moveTo does not set
  // itself off again.
  QObject::connect(drives, &DriveComboBox::driveChosen, directories, moveTo);
  QObject::connect(directories, &DirectoryListBox::directoryOpened, directories, moveTo);

  const QList<QWidget*> order = c.TabOrder();
  // Each call links one neighbouring pair, so the 21 controls take 20 calls. The pairs must run
  // from front to back, each starting where the one before ended, to form a single chain.
  for (qsizetype i = 0; i + 1 < order.size(); ++i) {
    QWidget::setTabOrder(order[i], order[i + 1]);
  }
  return c;
}

// The order is not that of the screen: PasswordLabel comes before PortLabel, though the port
// stands to its left. A new control needs an entry here as well, or the loop above gives it no
// place in the chain.
QList<QWidget*> Form1Controls::TabOrder() const {
  return {Memo1,       FileListBox1,   ListBox2,         URLLabel,    PasswordLabel, AutoAdd,
          PortLabel,   SendFileName,   NowPlaying,       Loop,        CantRepeat,    Kalba,
          Tekstas,     Trukme,         SendSubtitle,     SkipCurrent, Info,          Button1,
          WaitForLive, DriveComboBox1, DirectoryListBox1};
}

}  // namespace tilpaxo
