// Code-page conversion of byte texts through iconv (glibc).
#pragma once

#include <QByteArray>
#include <QString>

// Converts text from one code page to another ("CP1250", "UTF-8"). False with an error
// naming the byte offset when the input holds a byte sequence the source code page does
// not define, or a character the target code page cannot hold.
bool ConvertCodePage(const QByteArray& text, const char* from, const char* to, QByteArray* out,
                     QString* error);
