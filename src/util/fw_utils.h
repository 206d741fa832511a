// Text, date, number and XML helpers shared by every part of Kavrel.
//
// Two notations exist: local (what the user sees and types: decimal comma, thousands
// point, the regional short date format) and SQL (statements and the XML file: decimal
// point, no grouping, yyyy-mm-dd). The process keeps one "current format" that the
// number and date formatting functions below use; ApplyFormat/SaveFormat/RestoreFormat
// switch it. Nothing here reports errors: tests answer false, conversions fall back.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

struct TFW_FormatInfo {
  QString ShortDateFormat;  // e.g. "d.M.yyyy" or "yyyy-mm-dd"
  QChar DateSeparator;
  QChar DecimalSeparator;
  QChar ThousandSeparator;
  bool operator==(const TFW_FormatInfo&) const = default;
};

struct TFW_UtilsInfo {
  TFW_FormatInfo LocalFormat;
  TFW_FormatInfo SqlFormat;
  TFW_FormatInfo SavedFormat;
};

// The process-wide record. LocalFormat and SqlFormat never change after InitUtils.
TFW_UtilsInfo& UtilsInfo();

// Sets up LocalFormat from the regional short date pattern (the settings key
// "ShortDateFormat"; default d.M.yyyy) and SqlFormat; makes LocalFormat current.
// The date separator is the first character of the pattern that is not a letter (a blank
// only when nothing else separates). An unusable pattern gives the default.
void InitUtils(const QString& shortDateFormat = QStringLiteral("d.M.yyyy"));
// Whether InitUtils takes a pattern as it is (it needs d, m and y, a separator between
// them, and must read back every date it prints, so no two-digit year); the settings
// reader can warn about one it will replace by the default.
bool IsUsableShortDateFormat(const QString& pattern);

// The current format.
const TFW_FormatInfo& CurrentFormat();
void ApplyFormat(const TFW_FormatInfo& f);
void SaveFormat();
void RestoreFormat();

// Restores the current format when it leaves scope (saves nothing in the single slot).
class TFormatGuard {
 public:
  TFormatGuard() : saved_(CurrentFormat()) {}
  ~TFormatGuard() { ApplyFormat(saved_); }
  TFormatGuard(const TFormatGuard&) = delete;
  TFormatGuard& operator=(const TFormatGuard&) = delete;

 private:
  TFW_FormatInfo saved_;
};

// Validity tests. A local date is one in the short date format or yyyy-mm-dd.
bool IsLocalNumeric(const QString& s);
bool IsSqlNumeric(const QString& s);
bool IsLocalInteger(const QString& s);
bool IsSqlInteger(const QString& s);
bool IsLocalDate(const QString& s);
bool IsSqlDate(const QString& s);

// Conversions; none of them fails.
QString SqlNumericToLocal(const QString& s);
QString LocalNumericToSql(const QString& s);
QString SqlIntegerToLocal(const QString& s);
QString LocalIntegerToSql(const QString& s);
QString SqlDateToLocal(const QString& s);
QString LocalDateToSql(const QString& s);

// How a value typed by a user (or written by another program) was read: empty, exactly as
// its notation says, read as meant from a notation the field does not use (a decimal point
// in a workbook, a decimal comma in an XML file), or refused because no reading is safe.
enum class TValueRead { Empty, Exact, Reread, Refused };

// An amount of a workbook (local notation) and of an XML file (SQL notation) into SQL
// notation (sql): both by the one rule of util/amount.h (kavrel::ReadAmount), which also
// says why a value was refused.
TValueRead ReadLocalNumber(const QString& s, QString* sql);
TValueRead ReadSqlNumber(const QString& s, QString* sql);
// An amount in SQL notation with more than two decimals, rounded on its digits to cents, half
// away from zero (19091.975 -> 19091.98, -0.005 -> -0.01): true and the rounded text in
// rounded. False (rounded untouched) for two decimals or fewer and for text that is not
// plain digits with one point (an exponent, a comma).
bool RoundedToCents(const QString& sql, QString* rounded);
// A whole number (days, ordinal numbers), also grouped (1.000): Refused unless it is one.
TValueRead ReadInteger(const QString& s, QString* sql);
// A date in the local short date format or as yyyy-mm-dd into yyyy-mm-dd (sql); Refused
// when it is neither or names no real day (31.2.2024).
TValueRead ReadLocalDate(const QString& s, QString* sql);

// Number and date text under a given or the current format.
bool TryTextToFloat(const QString& s, const TFW_FormatInfo& f, double& out);
bool TryTextToFloat(const QString& s, double& out);  // current format
// A database value as a number: numeric types as they are, text in SQL notation (drivers
// that keep exact decimals hand them back so). False for anything else or not finite.
bool VariantToNumber(const QVariant& v, double& out);
bool TryTextToInt(const QString& s, int& out);  // signed 32-bit, leading blanks/tabs allowed
// Dates in the SQL form (pattern and separator of SqlFormat) need a four-digit year and
// nothing after the day; other patterns also take a closing separator (31.3.2024.),
// blanks around the parts and a two-digit year (20xx).
bool TryTextToDate(const QString& s, const TFW_FormatInfo& f, QDate& out);
bool TryTextToDate(const QString& s, QDate& out);  // current format
QString DateToText(const QDate& d, const TFW_FormatInfo& f);
QString DateToText(const QDate& d);  // current format
// Formats like the patterns "0.00", "#,##0.00", "0." + zeros: grouping when the pattern
// has ",", as many decimals as zeros after "." (a "#" there is a decimal shown only when
// not zero). Halves round away from zero. Separators of the given/current format.
QString FormatFloat(const QString& pattern, double v, const TFW_FormatInfo& f);
QString FormatFloat(const QString& pattern, double v);
// FormatFloat's pattern over a decimal given as its digits, the decimal point after `point`
// of them (0.05: "5", point -1), rounded on the digits; what exact amounts print through.
QString FormatDigits(const QString& pattern, bool negative, QString digits, qsizetype point,
                     const TFW_FormatInfo& f);

// XML, time, identity, folders.
QString XmlEscape(const QString& s);
QString NowAsXmlDateTime();
QString DateTimeAsXml(const QDateTime& t);
QString NewIdentifier();
QString LocalAppDataFolder();  // with a trailing separator; see the .cpp for the fallback

// Text primitives over code points (not UTF-16 units, not bytes).
QString UpperText(const QString& s);
QString LowerText(const QString& s);
int TextLength(const QString& s);
QString CharAt(const QString& s, int pos1);
QString ReplaceCharAt(const QString& s, int pos1, const QString& repl);
QString LeftText(const QString& s, int count);
QString RightText(const QString& s, int count);
QString ReplaceAll(const QString& s, const QString& oldText, const QString& newText);
QString FlattenQuotedLineBreaks(const QString& s);

// Removes leading/trailing characters with code <= 32 (blanks and control characters alike).
QString TrimControl(const QString& s);
QString TrimRightControl(const QString& s);
