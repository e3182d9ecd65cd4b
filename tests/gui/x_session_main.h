#pragma once

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <string>

#include "x_session.h"

namespace tilpaxo::testing {

// The main of a Qt test that runs in an X session of its own: starts the session, points Qt at it
// and runs `Test`, which is built from the session. 1 when no session could be started.
template <typename Test>
int RunInXSession(int argc, char** argv) {
  XSession session;
  std::string why;
  if (!session.Start(why)) {
    std::fprintf(stderr, "no X session: %s\n", why.c_str());
    return 1;
  }
  qputenv("DISPLAY", session.Display().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  Test test(session);
  return QTest::qExec(&test, argc, argv);
}

}  // namespace tilpaxo::testing
