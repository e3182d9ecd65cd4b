#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tilpaxo {

// The main menu (MainMenu1): an "&" marks an access letter; no item has a shortcut key. Each menu
// and item carries its name as its object name.
struct Form1Menu {
  QMenu* Main1;
  QAction* N2;            // "&Open headers"
  QAction* Saveheaders1;  // "&Save headers"
  QAction* exit1;         // "e&xit"
  QMenu* smth1;
  QAction* LetsStream1;     // "Let's &stream"
  QAction* STOPstreaming1;  // "STOP s&treaming"
  QAction* hmm1;            // "hmm"
  // After a separator, "Let live take over", checkable, off at start: a live encoder on the
  // WaitForLive ports' second one takes the air while it sends.
  QAction* LetLiveTakeOver1;
  QMenu* PlayList1;
  QAction* Addplaylist1;  // "&Add playlist"
  QAction* N1;            // "Clea&r playlist"
  QMenu* Help1;
  QAction* About1;  // "About"
};

Form1Menu BuildForm1Menu(QMenuBar* bar);

}  // namespace tilpaxo
