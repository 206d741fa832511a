// The main window offscreen over a program folder of the test's own, with scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QSettings>
#include <memory>

#include "app/unitformmain.h"
#include "testsupport.h"

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The remembered paths go to a settings folder of this test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       prog.Path(QStringLiteral("config")));
  }
  std::unique_ptr<TFormMain> Open() {
    TFW_Framework& fw = prog.Init();
    auto w = std::make_unique<TFormMain>(fw);
    w->SetDialogs(&prog.Prompts);
    // Every pump tick processes events, so a STOP click gets through at once.
    qint64 t = 0;
    w->Core().Pump.SetClock([t]() mutable { return t += 100; });
    return w;
  }
  TTempProgram prog;
};
