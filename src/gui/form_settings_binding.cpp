#include "gui/form_settings_binding.h"

#include <QGuiApplication>
#include <QScreen>
#include <ostream>

#include "gui/local_text.h"
#include "gui/message_boxes.h"
#include "gui/tform1.h"

namespace tilpaxo {

namespace {

// The ten stored controls as the window holds them. Keys of our own beyond these (a menu item's
// check mark, say) are read here and put back in PutFormStoredSettings.
StoredSettings FormStoredSettings(const TForm1& form) {
  const Form1Controls& c = form.Controls();
  StoredSettings settings;
  settings.autoAdd = c.AutoAdd->isChecked();
  settings.server = form.EditText(EditField::URLLabel);
  settings.port = form.EditText(EditField::PortLabel);
  settings.password = form.EditText(EditField::PasswordLabel);
  settings.headerLines = form.HeaderLines();
  settings.sendFileName = c.SendFileName->isChecked();
  settings.loop = c.Loop->isChecked();
  settings.cantRepeat = c.CantRepeat->isChecked();
  settings.language = form.EditText(EditField::Kalba);
  settings.subtitleDuration = form.EditText(EditField::Trukme);
  settings.liveTakeover = form.Menu().LetLiveTakeOver1->isChecked();
  return settings;
}

void PutFormStoredSettings(TForm1& form, const StoredSettings& settings) {
  const Form1Controls& c = form.Controls();
  c.AutoAdd->setChecked(settings.autoAdd);
  form.SetEditText(EditField::URLLabel, settings.server);
  form.SetEditText(EditField::PortLabel, settings.port);
  form.SetEditText(EditField::PasswordLabel, settings.password);
  // Set only when the lines differ, so an unchanged memo keeps its cursor and undo history.
  if (settings.headerLines != form.HeaderLines()) {
    c.Memo1->setPlainText(MemoText(settings.headerLines));
  }
  c.SendFileName->setChecked(settings.sendFileName);
  c.Loop->setChecked(settings.loop);
  c.CantRepeat->setChecked(settings.cantRepeat);
  form.SetEditText(EditField::Kalba, settings.language);
  form.SetEditText(EditField::Trukme, settings.subtitleDuration);
  // The item's mark and what the station does follow together, as a click would make them.
  if (form.Menu().LetLiveTakeOver1->isChecked() != settings.liveTakeover) {
    form.Menu().LetLiveTakeOver1->setChecked(settings.liveTakeover);
    form.LetLiveTakeOver1Click();
  }
}

// The settings file keeps the window's client rectangle (what setGeometry takes), so a position
// comes back exactly whatever frame the window manager draws around it.
PlacementRect RectOf(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect QRectOf(const PlacementRect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Qt gives no minimised or maximised positions: those stay -1, and flag bit 0 stays clear.
WindowPlacement CurrentPlacement(const TForm1& form) {
  WindowPlacement placement;
  const TrayIcon* tray = form.Tray();
  if (tray->WindowInTray()) {
    placement.normal = RectOf(tray->PlaceBeforeTray());
    if (tray->StateBeforeTray() & Qt::WindowMaximized) placement.flags |= kRestoreToMaximised;
  } else {
    placement.normal = RectOf(form.normalGeometry());
    if (form.isMinimized() && form.isMaximized()) placement.flags |= kRestoreToMaximised;
  }
  return placement;
}

ShowState CurrentState(const TForm1& form) {
  if (form.Tray()->WindowInTray() || form.isMinimized()) return ShowState::Minimised;
  if (form.isMaximized()) return ShowState::Maximised;
  return ShowState::Normal;
}

void PlaceWindow(TForm1& form, const QRect& place) {
  // A place on no screen any more (a monitor taken away) would leave the window out of reach:
  // then it keeps its own place and takes the stored size only.
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(place)) {
      form.setGeometry(place);
      return;
    }
  }
  form.resize(place.size());
}

}  // namespace

ScreenMetrics WindowScreen(const TForm1& form) {
  ScreenMetrics metrics;
  const QScreen* screen =
      form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return metrics;
  metrics.width = screen->geometry().width();
  metrics.height = screen->geometry().height();
  metrics.pixelsPerInch = qRound(screen->logicalDotsPerInch());
  return metrics;
}

void NoteSettingsProblem(const Result<>& outcome, std::ostream& err) {
  if (!outcome) err << BytesFromText(ApplicationTitle()) << ": " << outcome.error() << std::endl;
}

FormSettingsBinding::FormSettingsBinding(TForm1& form, SettingsStore& store)
    : form_(form), store_(store) {
  connect(&form_, &TForm1::closeAccepted, this, [this] {
    Collect(true);
    closeAccepted_ = true;
  });
}

FormSettingsBinding::~FormSettingsBinding() {
  if (applied_ && !collectedSinceApplied_) Collect(false);
}

void FormSettingsBinding::ShowFirstTime() {
  if (applied_) return;
  applied_ = true;
  // Asked before anything else, so the answer stands whatever ends the run; a stop signal while
  // the box is open closes it as a No.
  if (store_.HoldsOtherText() &&
      AskYesNo(&form_, ApplicationTitle(),
               QStringLiteral("The settings file \"%1\" holds text but no settings of %2. Replace "
                              "it with the window's settings when the program ends?")
                   .arg(TextFromBytes(store_.Path()), ApplicationTitle()))) {
    store_.AllowReplacingOtherText();
  }
  if (closeAccepted_) return;
  const AppliedFormSettings applied = ApplyFormSettings(
      store_.Copy(), WindowScreen(form_), CurrentPlacement(form_), FormStoredSettings(form_));
  if (applied.placement) PlaceWindow(form_, QRectOf(applied.placement->normal));
  PutFormStoredSettings(form_, applied.stored);
  if (!applied.outcome) form_.ShowError(applied.outcome.error());
  // A stop signal while the box was open has closed the window already.
  if (closeAccepted_) return;

  const bool restoreMaximised =
      applied.placement && (applied.placement->flags & kRestoreToMaximised) != 0;
  switch (applied.state) {
    case ShowState::Normal:
      form_.show();
      break;
    case ShowState::Maximised:
      form_.showMaximized();
      break;
    case ShowState::Minimised:
      // Straight into the tray, never shown on the way; where there is none, minimised.
      if (form_.Tray()->StartInTray(restoreMaximised)) break;
      form_.setWindowState(Qt::WindowMinimized |
                           (restoreMaximised ? Qt::WindowMaximized : Qt::WindowNoState));
      form_.show();
      break;
  }
}

void FormSettingsBinding::Collect(bool atCloseRequest) {
  CollectedForm collected;
  collected.state = CurrentState(form_);
  collected.placement = CurrentPlacement(form_);
  collected.screen = WindowScreen(form_);
  collected.atCloseRequest = atCloseRequest;
  collected.stored = FormStoredSettings(form_);
  CollectFormSettings(store_.Copy(), collected);
  collectedSinceApplied_ = true;
}

}  // namespace tilpaxo
