#include "gui/tform1.h"

#include <sys/stat.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <cerrno>

#include "common/error_text.h"
#include "gui/file_dialogs.h"
#include "gui/input_filters.h"
#include "gui/local_text.h"
#include "gui/message_boxes.h"
#include "net/live_password.h"
#include "queue/playlist_import.h"
#include "settings/header_file.h"

namespace tilpaxo {

namespace {

// The window's outer place and size, and the client area that holds the controls.
constexpr QPoint kWindowPlace{35, 38};
constexpr QSize kClientSize{767, 575};

// A Helvetica-like face at 10 pixels: the widest captions ("Automatically Add Files (when
// streaming)") then fit their check boxes, which stand side by side.
QFont WindowFont() {
  QFont font;
  font.setFamilies({"Nimbus Sans", "Liberation Sans", "Arial", "Helvetica", "DejaVu Sans"});
  font.setPixelSize(10);
  return font;
}

QString WindowCaption() {
  return ApplicationTitle() + QStringLiteral(" " TILPAXO_VERSION " (" TILPAXO_BUILD_TAG ")");
}

}  // namespace

QIcon ApplicationIcon() {
  return QIcon(QStringLiteral(":/tilpaxo/tilpaxo.svg"));
}

TForm1::TForm1(LinkTimings timings)
    : c_(BuildForm1Controls(new QWidget)),
      logFeed_(new LogPaneFeed(c_.Info)),
      menu_(BuildForm1Menu(menuBar())),
      status_(new StatusPanel(this, [this] { return station_.Status(); })),
      tray_(new TrayIcon(this, ApplicationIcon())),
      apieForma_(new TApieForma(this)),
      startDirectory_(QDir::currentPath()),
      station_(*this, timings),
      host_({[this] { StreamTimerTimer(); }, [this] { MemoTimerTimer(); },
             // A failure that a handler does not catch ends that handler only.
             [this](const std::string& what) { ShowError(what); },
             [this] { AfterOutermostHandler(); },
             [this] { return station_.StreamTimerQuietFor(); }}),
      liveHost_(station_.Live(), [this](const std::function<void()>& handler) { Run(handler); }) {
  setObjectName("Form1");
  setFont(WindowFont());
  apieForma_->setFont(font());  // a window of its own does not inherit it
  setWindowTitle(WindowCaption());
  setWindowIcon(ApplicationIcon());
  QWidget* client = c_.Memo1->parentWidget();
  client->setObjectName("ClientArea");
  client->setFixedSize(kClientSize);
  setCentralWidget(client);
  setStatusBar(status_);
  resize(sizeHint());
  move(kWindowPlace);
  Connect();
  station_.FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::Run(const std::function<void()>& handler) {
  host_.Run(handler);
}

void TForm1::SetTimerEnabled(WindowTimer timer, bool enabled) {
  host_.SetTimerEnabled(timer, enabled);
}

bool TForm1::IsTimerEnabled(WindowTimer timer) const {
  return host_.IsTimerEnabled(timer);
}

bool TForm1::ProcessMessages() {
  return host_.ProcessMessages();
}

void TForm1::PostHandler(std::function<void()> handler) {
  host_.PostHandler(std::move(handler));
}

void TForm1::Connect() {
  const auto on = [this](QAction* item, void (TForm1::*handler)()) {
    connect(item, &QAction::triggered, this,
            [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  on(menu_.N2, &TForm1::N2Click);
  on(menu_.Saveheaders1, &TForm1::Saveheaders1Click);
  on(menu_.exit1, &TForm1::exit1Click);
  on(menu_.LetsStream1, &TForm1::LetsStream1Click);
  on(menu_.STOPstreaming1, &TForm1::STOPstreaming1Click);
  on(menu_.LetLiveTakeOver1, &TForm1::LetLiveTakeOver1Click);
  on(menu_.hmm1, &TForm1::hmm1Click);
  on(menu_.Addplaylist1, &TForm1::Addplaylist1Click);
  on(menu_.N1, &TForm1::N1Click);
  on(menu_.About1, &TForm1::About1Click);

  const auto click = [this](QAbstractButton* button, void (TForm1::*handler)()) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  };
  click(c_.SkipCurrent, &TForm1::SkipCurrentClick);
  click(c_.SendSubtitle, &TForm1::SendSubtitleClick);
  click(c_.Button1, &TForm1::Button1Click);
  click(c_.WaitForLive, &TForm1::WaitForLiveClick);
  connect(tray_, &TrayIcon::clicked, this, [this] { Run([this] { JvTrayIcon1Click(); }); });

  const auto keys = [this](QObject* widget, KeyEventFilter::When when,
                           void (TForm1::*handler)(int)) {
    new KeyEventFilter(widget, when, [this, handler](int key) {
      Run([this, handler, key] { (this->*handler)(key); });
    });
  };
  keys(c_.Tekstas, KeyEventFilter::When::Pressed, &TForm1::TekstasKeyDown);
  keys(c_.FileListBox1, KeyEventFilter::When::Released, &TForm1::FileListBox1KeyUp);
  keys(c_.ListBox2, KeyEventFilter::When::Released, &TForm1::ListBox2KeyUp);
  // After the drop has ended: the file manager is not kept waiting while a playlist is read or
  // its error box is open.
  connect(c_.ListBox2, &QueueListBox::itemsDropped, this,
          [this](const std::vector<DroppedItem>& items) {
            QTimer::singleShot(0, this, [this, items] { Run([&] { ListBox2DragDrop(items); }); });
          });
  connect(c_.ListBox2, &QueueListBox::somethingElseDropped, this, [this] {
    QTimer::singleShot(0, this, [this] {
      Run([this] { SetStatusReason("not queued: only files and playlists can be dropped here"); });
    });
  });
  // A double-click anywhere in the file list, also below its last name.
  new DoubleClickFilter(c_.FileListBox1->viewport(),
                        [this] { Run([this] { FileListBox1DblClick(); }); });
}

QFileDialog* TForm1::OpenDialog1() {
  if (openDialog1_ == nullptr) openDialog1_ = MakeOpenDialog1(this, startDirectory_);
  return openDialog1_;
}

QFileDialog* TForm1::SaveDialog1() {
  if (saveDialog1_ == nullptr) saveDialog1_ = MakeSaveDialog1(this, startDirectory_);
  return saveDialog1_;
}

// --- Handlers -----------------------------------------------------------------------------------

void TForm1::N2Click() {
  const std::optional<std::string> chosen = ChooseFile(OpenDialog1());
  if (!chosen) return;
  const Result<std::string> text = ReadHeaderText(*chosen);
  if (!text) return ShowError(text.error());
  c_.Memo1->setPlainText(TextFromBytes(*text));
}

void TForm1::Saveheaders1Click() {
  const std::optional<std::string> chosen = ChooseFile(SaveDialog1());
  if (!chosen) return;
  const Result<> written = WriteHeaderFile(*chosen, BytesFromText(c_.Memo1->toPlainText()));
  if (!written) ShowError(written.error());
}

void TForm1::exit1Click() {
  close();
}

void TForm1::LetsStream1Click() {
  station_.LetsStream1Click();
}

void TForm1::STOPstreaming1Click() {
  station_.STOPstreaming1Click();
}

void TForm1::LetLiveTakeOver1Click() {
  station_.SetLiveTakeover(menu_.LetLiveTakeOver1->isChecked());
}

void TForm1::hmm1Click() {
  ShowMessage("hmm............\nreally");
}

void TForm1::Addplaylist1Click() {
  station_.Addplaylist1Click();
}

void TForm1::N1Click() {
  station_.N1Click();
}

void TForm1::About1Click() {
  apieForma_->exec();
}

void TForm1::Button1Click() {
  for (const char* caption : {"1000", "-1000", "1001", "-1001"}) c_.Button1->setText(caption);
}

void TForm1::JvTrayIcon1Click() {
  tray_->ShowApplication();
}

void TForm1::SkipCurrentClick() {
  station_.SkipCurrentClick();
}

void TForm1::SendSubtitleClick() {
  station_.SendSubtitleClick();
}

void TForm1::TekstasKeyDown(int key) {
  station_.TekstasKeyDown(key);
}

void TForm1::FileListBox1DblClick() {
  station_.FileListBox1DblClick();
}

void TForm1::FileListBox1KeyUp(int key) {
  station_.FileListBox1KeyUp(key);
}

void TForm1::ListBox2KeyUp(int key) {
  station_.ListBox2KeyUp(key);
}

void TForm1::ListBox2DragDrop(const std::vector<DroppedItem>& items) {
  std::string refused;
  const auto refuse = [&refused](const std::string& what, const std::string& why) {
    refused += (refused.empty() ? "not queued: " : "; ") + what + " (" + why + ")";
  };
  for (const DroppedItem& item : items) {
    if (!item.local) {
      refuse(item.path, "not a file on this computer");
      continue;
    }
    struct stat info {};
    if (::stat(item.path.c_str(), &info) != 0) {
      refuse(item.path, SystemErrorReason(errno));
    } else if (S_ISDIR(info.st_mode)) {
      refuse(item.path, "a folder");
    } else if (!S_ISREG(info.st_mode)) {
      refuse(item.path, "not a regular file");
    } else if (HasPlaylistExtension(item.path)) {
      ImportPlaylist(item.path, *this);
    } else {
      QueueAppend(item.path);
    }
  }
  if (!refused.empty()) SetStatusReason(refused);
}

void TForm1::WaitForLiveClick() {
  // A port that cannot be opened leaves the handler as an error, which the runner shows in the
  // error box; the check mark stays as the click left it. A password that anyone could give opens
  // nothing, and the mark goes, so the box never claims ports that are closed.
  try {
    station_.WaitForLiveClick();
  } catch (const LivePasswordRefused&) {
    c_.WaitForLive->setChecked(false);
    throw;
  }
}

void TForm1::MemoTimerTimer() {
  station_.MemoTimerTimer();
}

void TForm1::StreamTimerTimer() {
  station_.StreamTimerTimer();
}

void TForm1::SetLiveBasePort(int port) {
  station_.Live().SetBasePort(port);
}

void TForm1::SetStatusReason(const std::string& reason) {
  status_->SetReason(TextFromBytes(reason));
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!host_.EndRequested() && !host_.Finished()) {
    logFeed_->StopWaiting();
    // Stops any stream; the close is never refused. A wait that pumps meanwhile gives up, and
    // the program ends once the outermost handler has returned.
    Run([this] { station_.FormCloseQuery(); });
    // The listening ports close with the window.
    station_.Live().StopListening();
    apieForma_->reject();
    host_.RequestEnd();
  }
  event->accept();
  emit closeAccepted();
}

void TForm1::AfterOutermostHandler() {
  if (!host_.EndRequested() || host_.Finished()) return;
  host_.Finish();
  QCoreApplication::exit(0);
}

}  // namespace tilpaxo
