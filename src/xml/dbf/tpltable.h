// The XML template table TPL_XML.DBF: one row per node kind, the kind in the character
// column XML_NODE and the fragment text in the memo column XML. The METAPODACI fragment
// is stored in code page CP1250, the other twelve in UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

enum TTplKind {
  tkRoot,
  tkMetapodaci,
  tkZaglavlje,
  tkTijeloStart,
  tkKupciStart,
  tkKupacStart,
  tkRacuniStart,
  tkRacun,
  tkRacuniEnd,
  tkKupacEnd,
  tkKupciEnd,
  tkTijeloEnd,
  tkEnd,
  kTplKindCount
};

// The node kinds in the order the writer reads them ("ROOT" ... "END").
QString TplKindName(int kind);

struct TTemplateFragments {
  QByteArray Text[kTplKindCount];  // UTF-8, without a leading byte-order mark
  bool Present[kTplKindCount] = {};
};

// Reads the table at path (and its .DBT). For each kind the first live row whose
// XML_NODE, without its padding blanks, equals the kind exactly. False with an error
// text that names the place when the table is missing or broken, lacks a column, or a
// fragment is not valid text in its code page.
bool ReadTemplateTable(const QString& path, TTemplateFragments& out, QString* error);

// Writes the table from (kind, UTF-8 text) rows in the given order; a METAPODACI row is
// converted to CP1250. Whole files or nothing.
bool WriteTemplateTable(const QString& path,
                        const std::vector<std::pair<QString, QByteArray>>& rows, QString* error);
