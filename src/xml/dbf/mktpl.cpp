// Build tool: writes the template table TPL_XML.DBF (and its .DBT) from the thirteen
// fragment files <KIND>.xml of a folder, all kept as UTF-8 text in the repository.
#include <QFile>
#include <QString>
#include <cstdio>
#include <utility>
#include <vector>

#include "xml/dbf/tpltable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FRAGMENT_FOLDER OUT.DBF\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  std::vector<std::pair<QString, QByteArray>> rows;
  for (int k = 0; k < kTplKindCount; ++k) {
    const QString file = folder + QLatin1Char('/') + TplKindName(k) + QStringLiteral(".xml");
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(f.errorString()));
      return 1;
    }
    QByteArray text = f.readAll();
    // Editors like to add a byte-order mark; it has no place inside the document.
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    rows.emplace_back(TplKindName(k), text);
  }
  QString error;
  if (!WriteTemplateTable(out, rows, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
