// Test main: a QApplication (offscreen) so that SQL drivers, fonts, painting and widgets
// work in every test executable.
#include <gtest/gtest.h>

#include <QApplication>

#include "db/fw_db.h"
#include "util/fw_utils.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  InitUtils();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  ShutdownDatabaseEngine();
  return rc;
}
