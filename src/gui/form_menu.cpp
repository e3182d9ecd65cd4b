/*
 * Fills the given menu bar with four menus and returns pointers to them and their items. No signal
 * is connected here, so the items do nothing until the caller links them to handlers. Entries
 * appear in the order of the calls, and moving a call moves its entry.
 */
#include "gui/form_menu.h"

namespace tilpaxo {

namespace {

QMenu* AddMenu(QMenuBar* bar, const char* name, const char* caption) {
  QMenu* menu = bar->addMenu(caption);
  menu->setObjectName(name);
  return menu;
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  return item;
}

}  // namespace

Form1Menu BuildForm1Menu(QMenuBar* bar) {
  bar->setObjectName("MainMenu1");
  Form1Menu m{};
  m.Main1 = AddMenu(bar, "Main1", "Main");
  m.N2 = AddItem(m.Main1, "N2", "&Open headers");
  m.Saveheaders1 = AddItem(m.Main1, "Saveheaders1", "&Save headers");
  m.exit1 = AddItem(m.Main1, "exit1", "e&xit");
  m.smth1 = AddMenu(bar, "smth1", "Stream");
  m.LetsStream1 = AddItem(m.smth1, "LetsStream1", "Let's &stream");
  m.STOPstreaming1 = AddItem(m.smth1, "STOPstreaming1", "STOP s&treaming");
  m.hmm1 = AddItem(m.smth1, "hmm1", "hmm");
  // Items of our own follow the menu's own, so its keyboard paths stay where they were.
  m.smth1->addSeparator();
  m.LetLiveTakeOver1 = AddItem(m.smth1, "LetLiveTakeOver1", "Let live take over");
  // A checkable action starts unchecked. setChecked from code emits toggled but not triggered, so
  // code that changes the mark must itself do what a click would.
  m.LetLiveTakeOver1->setCheckable(true);
  m.PlayList1 = AddMenu(bar, "PlayList1", "&PlayList");
  m.Addplaylist1 = AddItem(m.PlayList1, "Addplaylist1", "&Add playlist");
  m.N1 = AddItem(m.PlayList1, "N1", "Clea&r playlist");
  m.Help1 = AddMenu(bar, "Help1", "&Help");
  m.About1 = AddItem(m.Help1, "About1", "About");
  return m;
}

}  // namespace tilpaxo
