// Prepared statements straight on the Firebird client (fw_fasttransaction.h, fw_fastquery.h).
#include <ibase.h>

#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <QSqlDriver>
#include <QStringEncoder>
#include <QTime>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db/fw_connection.h"
#include "db/fw_fastquery.h"
#include "db/fw_fasttransaction.h"
#include "db/fw_names.h"

namespace {

// The client's messages in the driver's error form: "<messages> <what failed>".
QString ClientErrorText(const ISC_STATUS* status, const char* what) {
  QString messages;
  char buf[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!messages.isEmpty()) messages += QStringLiteral(" - ");
    messages += QString::fromUtf8(buf);
  }
  QString text = messages;
  if (!messages.isEmpty()) text += QLatin1Char(' ');
  text += QLatin1String(what);
  return text.trimmed();
}

bool Failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] > 0; }

bool SetError(QString* error, const ISC_STATUS* status, const char* what) {
  if (error) *error = ClientErrorText(status, what);
  return false;
}

bool SetError(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// The attachment behind a connected Qt connection: the driver hands out its handle.
isc_db_handle AttachmentOf(const TFW_Connection& c) {
  const QSqlDatabase db = c.Db();
  if (!db.isOpen() || !db.driver()) return 0;
  const QVariant h = db.driver()->handle();
  if (!h.isValid() || h.metaType().sizeOf() != sizeof(isc_db_handle)) return 0;
  isc_db_handle out = 0;
  std::memcpy(&out, h.constData(), sizeof out);
  return out;
}

// Days since the client's base date, 1858-11-17.
constexpr qint64 kBaseJulianDay = 2400001;

// Named placeholders to positional ones, as the Qt driver turns them: a colon outside single
// quotes, not after another colon, followed by letters, digits or underscores.
QByteArray PositionalSql(const QString& sql, std::vector<QString>* names) {
  auto isName = [](QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
  };
  QString out;
  out.reserve(sql.size());
  bool inQuote = false;
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = sql[i];
    if (ch == QLatin1Char(':') && !inQuote && (i == 0 || sql[i - 1] != QLatin1Char(':')) &&
        i + 1 < n && isName(sql[i + 1])) {
      qsizetype end = i + 2;
      while (end < n && isName(sql[end])) ++end;
      names->push_back(sql.mid(i + 1, end - i - 1));
      out += QLatin1Char('?');
      i = end - 1;
    } else {
      if (ch == QLatin1Char('\'')) inQuote = !inQuote;
      out += ch;
    }
  }
  return out.toUtf8();
}

XSQLDA* NewDa(int n) {
  const int count = n < 1 ? 1 : n;
  auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count)));
  if (!da) throw std::bad_alloc();
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<ISC_SHORT>(count);
  return da;
}

struct TDaDeleter {
  void operator()(XSQLDA* da) const { std::free(da); }
};
using TDaPtr = std::unique_ptr<XSQLDA, TDaDeleter>;

// Rounds a number to a column's scale as the Qt driver does (half up for a scaled column,
// half away from zero for a whole one) and checks that it fits a signed integer of `bits`
// bits: false (v untouched) when it does not, or when it is not a number at all.
bool Fitted(double v, int scale, int bits, qint64& out) {
  const double r = scale < 0 ? std::floor(0.5 + v * std::pow(10.0, -scale)) : std::round(v);
  const double limit = std::ldexp(1.0, bits - 1);
  if (!std::isfinite(r) || r < -limit || r >= limit) return false;
  out = static_cast<qint64>(r);
  return true;
}

int IntegerBits(short type) {
  switch (type) {
    case SQL_INT64:
      return 64;
    case SQL_LONG:
      return 32;
    case SQL_SHORT:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

struct TFW_FastTransaction::TImpl {
  TFW_Connection* Conn = nullptr;
  isc_db_handle Db = 0;
  isc_tr_handle Tr = 0;
  ISC_STATUS_ARRAY Status{};
};

TFW_FastTransaction::TFW_FastTransaction(TFW_Connection& c) : d_(std::make_unique<TImpl>()) {
  d_->Conn = &c;
}

TFW_FastTransaction::~TFW_FastTransaction() { Rollback(); }

bool TFW_FastTransaction::Start(QString* error) {
  if (d_->Tr) return SetError(error, QStringLiteral("A transaction is already active."));
  // As a query does: a connection that is not connected is connected first.
  if (!d_->Conn->Connected() && !d_->Conn->Connect(error)) return false;
  d_->Db = AttachmentOf(*d_->Conn);
  if (!d_->Db) return SetError(error, QStringLiteral("The connection is not connected."));
  // No wait on a lock: in one thread nobody would ever release it.
  static const char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                              isc_tpb_rec_version, isc_tpb_nowait};
  isc_start_transaction(d_->Status, &d_->Tr, 1, &d_->Db, static_cast<short>(sizeof kTpb), kTpb);
  if (Failed(d_->Status)) {
    d_->Tr = 0;
    return SetError(error, d_->Status, "Could not start transaction");
  }
  return true;
}

bool TFW_FastTransaction::Commit(QString* error) {
  if (!d_->Tr) return SetError(error, QStringLiteral("No transaction is active."));
  isc_commit_transaction(d_->Status, &d_->Tr);
  if (Failed(d_->Status)) return SetError(error, d_->Status, "Unable to commit transaction");
  d_->Tr = 0;
  return true;
}

bool TFW_FastTransaction::Rollback() {
  if (!d_->Tr) return false;
  isc_rollback_transaction(d_->Status, &d_->Tr);
  // Whatever the outcome, the handle is of no further use.
  const bool ok = !Failed(d_->Status);
  d_->Tr = 0;
  return ok;
}

bool TFW_FastTransaction::Active() const { return d_->Tr != 0; }

struct TFW_FastQuery::TImpl {
  struct TVar {
    short Type = 0;  // the described type, without the NULL bit
    short Scale = 0;
    short Length = 0;  // the described length
    short Ind = -1;
    std::vector<char> Buf;
  };
  TFW_FastTransaction::TImpl* T = nullptr;
  ISC_STATUS_ARRAY Status{};
  isc_stmt_handle Stmt = 0;
  TDaPtr In;
  TDaPtr Out;
  std::vector<TVar> Params;
  std::vector<TVar> Columns;
  std::vector<QString> Names;
  QString BindError;
  int StmtType = 0;
  bool CursorOpen = false;
  bool Eof = true;
  bool Positional = true;  // false: the text goes to the client as it stands

  void Free() {
    if (Stmt) {
      ISC_STATUS_ARRAY s{};
      isc_dsql_free_statement(s, &Stmt, DSQL_drop);
      Stmt = 0;
    }
    In.reset();
    Out.reset();
    Params.clear();
    Columns.clear();
    Names.clear();
    BindError.clear();
    StmtType = 0;
    CursorOpen = false;
    Eof = true;
  }

  bool IsSelect() const {
    return StmtType == isc_info_sql_stmt_select || StmtType == isc_info_sql_stmt_select_for_upd;
  }

  TVar* Param(int i) {
    return i >= 0 && i < static_cast<int>(Params.size()) ? &Params[i] : nullptr;
  }

  // Points the input descriptor at a parameter's buffer (which may have moved).
  void Sync(int i, short sqltype, short sqllen) {
    XSQLVAR& v = In->sqlvar[i];
    TVar& p = Params[i];
    v.sqltype = static_cast<short>(sqltype | 1);
    v.sqllen = sqllen;
    v.sqlscale = p.Scale;
    v.sqldata = p.Buf.data();
    v.sqlind = &p.Ind;
  }

  // Text goes as a VARCHAR of the message, which holds at most 32765 bytes.
  static constexpr qsizetype kMaxVarying = 32765;

  // The most bytes of text a parameter takes: its described length for a text column.
  static qsizetype TextLimit(const TVar& p) {
    const bool isText = p.Type == SQL_TEXT || p.Type == SQL_VARYING;
    return isText ? qMin<qsizetype>(p.Length, kMaxVarying) : kMaxVarying;
  }

  // Sends at most the described length, as the driver does; cut on a character boundary.
  void BindText(int i, const char* utf8, qsizetype n) {
    TVar* p = Param(i);
    if (!p) return;
    const qsizetype limit = TextLimit(*p);
    if (n > limit) {
      n = limit;
      while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    }
    if (p->Buf.size() < static_cast<size_t>(n) + sizeof(short)) p->Buf.resize(n + sizeof(short));
    if (n > 0) std::memmove(p->Buf.data() + sizeof(short), utf8, n);
    FinishText(i, n);
  }

  void BindText(int i, const QByteArray& utf8) { BindText(i, utf8.constData(), utf8.size()); }

  // Encodes straight into the parameter's buffer: no byte array per value. Text with
  // surrogates takes QString's own conversion, which writes a lone one as '?' (the encoder
  // would write U+FFFD), so the bytes are always the driver's.
  void BindText(int i, QStringView s) {
    TVar* p = Param(i);
    if (!p) return;
    for (const QChar c : s)
      if (c.isSurrogate()) return BindText(i, s.toUtf8());
    // Every unit gives at least one byte: what lies beyond the limit in units is cut anyway.
    s = s.left(TextLimit(*p));
    const size_t room = sizeof(short) + 3 * static_cast<size_t>(s.size());  // UTF-8 at most
    if (p->Buf.size() < room) p->Buf.resize(room);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char* begin = p->Buf.data() + sizeof(short);
    const qsizetype n = encoder.appendToBuffer(begin, s) - begin;
    BindText(i, begin, n);
  }

  // n is at most TextLimit. The declared length follows the buffer, so that it stays the
  // same from value to value, but never beyond what a VARCHAR can declare (the buffer of a
  // long text has room for three bytes a character, and a short would wrap round).
  void FinishText(int i, qsizetype n) {
    TVar& p = Params[i];
    const short len = static_cast<short>(n);
    std::memcpy(p.Buf.data(), &len, sizeof len);
    p.Ind = 0;
    const qsizetype room = static_cast<qsizetype>(p.Buf.size() - sizeof(short));
    Sync(i, SQL_VARYING, static_cast<short>(qMin(room, kMaxVarying)));
  }

  template <typename T>
  void Put(int i, T v) {
    TVar& p = Params[i];
    std::memcpy(p.Buf.data(), &v, sizeof v);
    p.Ind = 0;
    Sync(i, p.Type, p.Length);
  }

  void Unsupported(int i, const char* what) {
    if (BindError.isEmpty())
      BindError = QStringLiteral("Parameter %1 cannot take %2").arg(i).arg(QLatin1String(what));
  }
};

TFW_FastQuery::TFW_FastQuery(TFW_FastTransaction& t) : d_(std::make_unique<TImpl>()) {
  d_->T = t.d_.get();
}

TFW_FastQuery::~TFW_FastQuery() { d_->Free(); }

bool TFW_FastQuery::Prepare(const QString& sql, QString* error) {
  TImpl& d = *d_;
  d.Free();
  if (!d.T->Tr) return SetError(error, QStringLiteral("No transaction is active."));
  const QByteArray text = d.Positional ? PositionalSql(sql, &d.Names) : sql.toUtf8();

  isc_dsql_allocate_statement(d.Status, &d.T->Db, &d.Stmt);
  if (Failed(d.Status)) {
    d.Stmt = 0;
    return SetError(error, d.Status, "Could not allocate statement");
  }
  d.Out.reset(NewDa(1));
  isc_dsql_prepare(d.Status, &d.T->Tr, &d.Stmt, 0, text.constData(), SQL_DIALECT_V6, d.Out.get());
  if (Failed(d.Status)) {
    SetError(error, d.Status, "Could not prepare statement");
    d.Free();
    return false;
  }
  if (d.Out->sqld > d.Out->sqln) {
    d.Out.reset(NewDa(d.Out->sqld));
    isc_dsql_describe(d.Status, &d.Stmt, SQLDA_VERSION1, d.Out.get());
    if (Failed(d.Status)) {
      SetError(error, d.Status, "Could not describe statement");
      d.Free();
      return false;
    }
  }
  d.In.reset(NewDa(static_cast<int>(d.Names.size())));
  isc_dsql_describe_bind(d.Status, &d.Stmt, SQLDA_VERSION1, d.In.get());
  if (!Failed(d.Status) && d.In->sqld > d.In->sqln) {
    d.In.reset(NewDa(d.In->sqld));
    isc_dsql_describe_bind(d.Status, &d.Stmt, SQLDA_VERSION1, d.In.get());
  }
  if (Failed(d.Status)) {
    SetError(error, d.Status, "Could not describe input statement");
    d.Free();
    return false;
  }

  char info[16] = {};
  const char item = isc_info_sql_stmt_type;
  isc_dsql_sql_info(d.Status, &d.Stmt, 1, &item, sizeof info, info);
  if (Failed(d.Status)) {
    SetError(error, d.Status, "Could not get query info");
    d.Free();
    return false;
  }
  const short infoLength = static_cast<short>(isc_vax_integer(&info[1], 2));
  d.StmtType = isc_vax_integer(&info[3], infoLength);

  // Every parameter starts as NULL and may always be NULL: the database, not the client,
  // decides whether a column takes it.
  d.Params.resize(d.In->sqld);
  for (int i = 0; i < d.In->sqld; ++i) {
    TImpl::TVar& p = d.Params[i];
    const XSQLVAR& v = d.In->sqlvar[i];
    p.Type = static_cast<short>(v.sqltype & ~1);
    p.Scale = v.sqlscale;
    p.Length = v.sqllen;
    p.Buf.assign(static_cast<size_t>(v.sqllen) + sizeof(short), 0);
    p.Ind = -1;
    d.Sync(i, p.Type, p.Length);
  }
  d.Columns.resize(d.Out->sqld);
  for (int i = 0; i < d.Out->sqld; ++i) {
    TImpl::TVar& c = d.Columns[i];
    XSQLVAR& v = d.Out->sqlvar[i];
    c.Type = static_cast<short>(v.sqltype & ~1);
    c.Scale = v.sqlscale;
    c.Length = v.sqllen;
    c.Buf.assign(static_cast<size_t>(v.sqllen) + sizeof(short), 0);
    c.Ind = 0;
    v.sqltype = static_cast<short>(v.sqltype | 1);
    v.sqldata = c.Buf.data();
    v.sqlind = &c.Ind;
  }
  return true;
}

int TFW_FastQuery::ParamCount() const { return static_cast<int>(d_->Params.size()); }

int TFW_FastQuery::ParamIndex(const QString& name) const {
  const QStringView bare = name.startsWith(QLatin1Char(':')) ? QStringView(name).mid(1) : name;
  for (size_t i = 0; i < d_->Names.size(); ++i)
    if (d_->Names[i] == bare) return static_cast<int>(i);
  return -1;
}

void TFW_FastQuery::SetNull(int i) {
  if (TImpl::TVar* p = d_->Param(i)) p->Ind = -1;
}

bool TFW_FastQuery::SetInt(int i, qint64 v) {
  TImpl& d = *d_;
  TImpl::TVar* p = d.Param(i);
  if (!p) return false;
  // Exact where the column takes the integer as it is; a scaled, narrower or floating column
  // takes it as a number, range check included.
  if (p->Type == SQL_INT64 && p->Scale >= 0) {
    d.Put<qint64>(i, v);
    return true;
  }
  if (p->Type == SQL_TEXT || p->Type == SQL_VARYING) {
    d.BindText(i, QByteArray::number(v));
    return true;
  }
  return SetDouble(i, static_cast<double>(v));
}

bool TFW_FastQuery::SetDouble(int i, double v) {
  TImpl& d = *d_;
  TImpl::TVar* p = d.Param(i);
  if (!p) return false;
  if (const int bits = IntegerBits(p->Type)) {
    qint64 n = 0;
    if (!Fitted(v, p->Scale, bits, n)) {
      // A wrapped value would be stored as a wrong amount: NULL instead, and the caller says so.
      p->Ind = -1;
      return false;
    }
    if (p->Type == SQL_INT64)
      d.Put<qint64>(i, n);
    else if (p->Type == SQL_LONG)
      d.Put<qint32>(i, static_cast<qint32>(n));
    else
      d.Put<qint16>(i, static_cast<qint16>(n));
    return true;
  }
  switch (p->Type) {
    case SQL_DOUBLE:
      d.Put<double>(i, v);
      break;
    case SQL_FLOAT:
      d.Put<float>(i, static_cast<float>(v));
      break;
    case SQL_TEXT:
    case SQL_VARYING:
      d.BindText(i, QString::number(v, 'g', QLocale::FloatingPointShortest).toUtf8());
      break;
    default:
      d.Unsupported(i, "a number");
      return false;
  }
  return true;
}

void TFW_FastQuery::SetText(int i, const QString& s) { d_->BindText(i, QStringView(s)); }

void TFW_FastQuery::SetDate(int i, const QDate& date) {
  TImpl& d = *d_;
  TImpl::TVar* p = d.Param(i);
  if (!p) return;
  if (!date.isValid()) {
    p->Ind = -1;
    return;
  }
  const auto days = static_cast<ISC_DATE>(date.toJulianDay() - kBaseJulianDay);
  switch (p->Type) {
    case SQL_TYPE_DATE:
      d.Put<ISC_DATE>(i, days);
      break;
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts{};
      ts.timestamp_date = days;
      ts.timestamp_time = 0;
      d.Put<ISC_TIMESTAMP>(i, ts);
      break;
    }
    case SQL_TEXT:
    case SQL_VARYING:
      d.BindText(i, date.toString(Qt::ISODate).toUtf8());
      break;
    default:
      d.Unsupported(i, "a date");
      break;
  }
}

void TFW_FastQuery::SetValue(int i, const QVariant& v) {
  // The Qt driver's idea of NULL: a null variant, and also a null string or byte array.
  const bool isNull = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull()) ||
                      (v.typeId() == QMetaType::QByteArray && v.toByteArray().isNull()) ||
                      (v.typeId() == QMetaType::QDate && v.toDate().isNull()) ||
                      (v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid());
  if (isNull) {
    SetNull(i);
    return;
  }
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Bool:
      SetInt(i, v.toLongLong());
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      SetDouble(i, v.toDouble());
      break;
    case QMetaType::QDate:
      SetDate(i, v.toDate());
      break;
    case QMetaType::QByteArray:
      d_->BindText(i, v.toByteArray());
      break;
    default:
      SetText(i, v.toString());
      break;
  }
}

bool TFW_FastQuery::Exec(QString* error) {
  TImpl& d = *d_;
  d.Eof = true;
  if (!d.Stmt) return SetError(error, QStringLiteral("The statement is not prepared."));
  if (!d.T->Tr) return SetError(error, QStringLiteral("No transaction is active."));
  if (!d.BindError.isEmpty()) {
    const QString e = d.BindError;
    d.BindError.clear();
    return SetError(error, e);
  }
  if (d.CursorOpen) {
    ISC_STATUS_ARRAY s{};
    isc_dsql_free_statement(s, &d.Stmt, DSQL_close);
    d.CursorOpen = false;
  }
  if (d.StmtType == isc_info_sql_stmt_exec_procedure && d.Out->sqld > 0) {
    // A procedure's single output row comes back with the execution.
    isc_dsql_execute2(d.Status, &d.T->Tr, &d.Stmt, SQLDA_VERSION1, d.In.get(), d.Out.get());
    if (Failed(d.Status)) return SetError(error, d.Status, "Unable to execute query");
    d.Eof = false;
    return true;
  }
  isc_dsql_execute(d.Status, &d.T->Tr, &d.Stmt, SQLDA_VERSION1, d.In.get());
  if (Failed(d.Status)) return SetError(error, d.Status, "Unable to execute query");
  if (!d.IsSelect()) return true;
  d.CursorOpen = true;
  d.Eof = false;
  return Next(error);
}

bool TFW_FastQuery::Eof() const { return d_->Eof; }

bool TFW_FastQuery::Next(QString* error) {
  TImpl& d = *d_;
  if (d.Eof) return true;
  if (!d.CursorOpen) {  // the procedure's one row was read
    d.Eof = true;
    return true;
  }
  const ISC_STATUS r = isc_dsql_fetch(d.Status, &d.Stmt, SQLDA_VERSION1, d.Out.get());
  if (r == 100) {
    d.Eof = true;
    return true;
  }
  if (r != 0 || Failed(d.Status)) {
    d.Eof = true;
    return SetError(error, d.Status, "Could not fetch next item");
  }
  return true;
}

int TFW_FastQuery::ColumnCount() const { return static_cast<int>(d_->Columns.size()); }

bool TFW_FastQuery::IsNull(int c) const {
  if (d_->Eof || c < 0 || c >= ColumnCount()) return true;
  return d_->Columns[c].Ind != 0;
}

namespace {

// The length of text without its padding blanks, found before it is converted: a CHAR(128)
// column of a UTF8 database arrives padded to 512 bytes, and a large read has a million.
qsizetype TrimmedSize(const char* p, qsizetype n) {
  // Eight blanks at a time first: most of such a value is padding.
  constexpr quint64 kBlanks = 0x2020202020202020ULL;
  while (n >= 8) {
    quint64 w;
    std::memcpy(&w, p + n - 8, sizeof w);
    if (w != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}
QString TrimmedText(const char* p, qsizetype n) { return QString::fromUtf8(p, TrimmedSize(p, n)); }

// 10^scale for a column's negative scale, the same number std::pow gives, without its cost
// on every value.
double ScaleFactor(int scale) {
  static const auto factors = [] {
    std::vector<double> f(19);
    for (int i = 0; i < 19; ++i) f[i] = std::pow(10.0, -i);
    return f;
  }();
  return scale <= 0 && scale > -19 ? factors[-scale] : std::pow(10.0, scale);
}

}  // namespace

QVariant TFW_FastQuery::Value(int c) const {
  const TImpl& d = *d_;
  if (d.Eof || c < 0 || c >= ColumnCount()) return QVariant();
  const TImpl::TVar& col = d.Columns[c];
  const char* buf = col.Buf.data();
  const bool scaled = col.Scale < 0;
  if (col.Ind != 0) {
    switch (col.Type) {
      case SQL_TEXT:
      case SQL_VARYING:
        return QVariant(QMetaType::fromType<QString>());
      case SQL_INT64:
        return scaled ? QVariant(QMetaType::fromType<double>())
                      : QVariant(QMetaType::fromType<qlonglong>());
      case SQL_LONG:
      case SQL_SHORT:
        return scaled ? QVariant(QMetaType::fromType<double>())
                      : QVariant(QMetaType::fromType<int>());
      case SQL_FLOAT:
      case SQL_DOUBLE:
        return QVariant(QMetaType::fromType<double>());
      case SQL_TYPE_DATE:
        return QVariant(QMetaType::fromType<QDate>());
      case SQL_TYPE_TIME:
        return QVariant(QMetaType::fromType<QTime>());
      case SQL_TIMESTAMP:
        return QVariant(QMetaType::fromType<QDateTime>());
      case SQL_BOOLEAN:
        return QVariant(QMetaType::fromType<bool>());
      default:
        return QVariant();
    }
  }
  auto get = [buf](auto v) {
    std::memcpy(&v, buf, sizeof v);
    return v;
  };
  switch (col.Type) {
    case SQL_VARYING:
      return QVariant(TrimmedText(buf + sizeof(short), get(short{0})));
    case SQL_TEXT:
      return QVariant(TrimmedText(buf, col.Length));
    case SQL_INT64: {
      const qint64 v = get(qint64{0});
      return scaled ? QVariant(v * ScaleFactor(col.Scale)) : QVariant(qlonglong(v));
    }
    case SQL_LONG: {
      const qint32 v = get(qint32{0});
      return scaled ? QVariant(v * ScaleFactor(col.Scale)) : QVariant(int(v));
    }
    case SQL_SHORT: {
      const qint16 v = get(qint16{0});
      return scaled ? QVariant(long(v) * ScaleFactor(col.Scale)) : QVariant(int(v));
    }
    case SQL_FLOAT:
      return QVariant(double(get(float{0})));
    case SQL_DOUBLE:
      return QVariant(get(double{0}));
    case SQL_TYPE_DATE:
      return QVariant(QDate::fromJulianDay(get(ISC_DATE{0}) + kBaseJulianDay));
    case SQL_TYPE_TIME:
      return QVariant(QTime(0, 0).addMSecs(static_cast<int>(get(ISC_TIME{0}) / 10)));
    case SQL_TIMESTAMP: {
      const auto ts = get(ISC_TIMESTAMP{});
      return QVariant(QDateTime(QDate::fromJulianDay(ts.timestamp_date + kBaseJulianDay),
                                QTime(0, 0).addMSecs(static_cast<int>(ts.timestamp_time / 10))));
    }
    case SQL_BOOLEAN:
      return QVariant(get(char{0}) != 0);
    default:
      return QVariant();  // blobs and arrays are not read here
  }
}

TFW_FastQuery::TRaw TFW_FastQuery::Raw(int c) const {
  using T = TRaw::TType;
  TRaw r;
  const TImpl& d = *d_;
  if (d.Eof || c < 0 || c >= ColumnCount()) return r;
  const TImpl::TVar& col = d.Columns[c];
  if (col.Ind != 0) {
    r.Type = T::Null;
    return r;
  }
  const char* buf = col.Buf.data();
  auto get = [buf](auto v) {
    std::memcpy(&v, buf, sizeof v);
    return v;
  };
  switch (col.Type) {
    case SQL_VARYING:
      r.Type = T::Text;
      r.Text = buf + sizeof(short);
      r.Size = TrimmedSize(r.Text, get(short{0}));
      break;
    case SQL_TEXT:
      r.Type = T::Text;
      r.Text = buf;
      r.Size = TrimmedSize(buf, col.Length);
      break;
    case SQL_INT64:
    case SQL_LONG:
    case SQL_SHORT:
      r.Type = T::Integer;
      r.Integer = col.Type == SQL_INT64  ? get(qint64{0})
                  : col.Type == SQL_LONG ? get(qint32{0})
                                         : get(qint16{0});
      r.Scale = col.Scale;
      break;
    case SQL_TYPE_DATE:
      r.Type = T::Date;
      r.JulianDay = get(ISC_DATE{0}) + kBaseJulianDay;
      break;
    default:
      break;
  }
  return r;
}

bool TFW_FastTransaction::ExecDirect(const QString& sql, QString* error) {
  TFW_FastQuery q(*this);
  q.d_->Positional = false;
  return q.Prepare(sql, error) && q.Exec(error);
}
