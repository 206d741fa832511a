// Test main: a QGuiApplication (offscreen) so that SQL drivers, fonts and painting work in
// every test executable; tests that show widgets are built with KAVREL_TEST_WIDGETS and get
// a QApplication (kavrel_add_test(... WIDGETS)).
#include <gtest/gtest.h>

#ifdef KAVREL_TEST_WIDGETS
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#endif

#include "db/fw_db.h"
#include "excel/wb_io.h"
#include "testchild.h"
#include "util/fw_utils.h"

int main(int argc, char** argv) {
  // Started again as a child (the .xls reader's, or a test's own): that and nothing else.
  RunXlsReaderChildIfAsked(argc, argv);
  RunTestChildIfAsked(argc, argv);
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  TTestApplication app(argc, argv);
  InitUtils();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  ShutdownDatabaseEngine();
  return rc;
}
