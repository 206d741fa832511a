// Connection, query and the small SQL helpers.
#include "db/fw_db.h"

#include <ibase.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QStringEncoder>
#include <QTime>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "db/fw_fastsql.h"

namespace {

// Character set and code page names go into statement and option text, where no
// parameter can carry them: only plain names are let through.
bool IsPlainName(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
  return re.match(s).hasMatch();
}

QString RightTrimBlanks(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && s[e - 1] == QChar(' ')) --e;
  return e == s.size() ? s : s.left(e);
}

}  // namespace

QString DbErrorText(const QString& message) {
  return QString::fromLatin1(kDbErrorClass) + QStringLiteral(" error raised, with message : ") +
         message;
}

QString DbErrorText(const QSqlError& e) { return DbErrorText(e.text().trimmed()); }

// ---------------------------------------------------------------------------------------
// TFW_Connection

TFW_Connection::TFW_Connection() {
  static std::atomic<int> counter{0};
  name_ = QStringLiteral("kavrel_connection_%1").arg(++counter);
}

TFW_Connection::~TFW_Connection() {
  if (QSqlDatabase::contains(name_)) {
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      db.close();
    }  // the handle must be gone before the connection is removed
    QSqlDatabase::removeDatabase(name_);
  }
}

void TFW_Connection::CopySettingsFrom(const TFW_Connection& other) {
  Protocol = other.Protocol;
  LibraryLocation = other.LibraryLocation;
  User = other.User;
  Password = other.Password;
  ClientCodePage = other.ClientCodePage;
}

bool TFW_Connection::Connect(QString* error) {
  auto fail = [error](const QString& m) {
    if (error) *error = m;
    return false;
  };
  if (Database.isEmpty())
    return fail(QStringLiteral("No database file is set for the connection."));
  // The Qt driver is linked to the system's client library; a configured library must at
  // least be there, so that a broken installation is named instead of silently ignored.
  if (!LibraryLocation.isEmpty() && !QFileInfo::exists(LibraryLocation))
    return fail(QStringLiteral("Database client library not found: ") + LibraryLocation);
  if (Protocol.isEmpty() || !QSqlDatabase::isDriverAvailable(Protocol))
    return fail(QStringLiteral("Database driver \"%1\" is not available (available: %2).")
                    .arg(Protocol, QSqlDatabase::drivers().join(QStringLiteral(", "))));
  const QString codePage = ClientCodePage.isEmpty() ? QStringLiteral("UTF8") : ClientCodePage;
  if (!IsPlainName(codePage))
    return fail(QStringLiteral("Invalid client code page \"%1\".").arg(codePage));

  if (QSqlDatabase::contains(name_)) {
    bool stale = false;
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (db.driverName() != Protocol) {
        db.close();
        stale = true;
      } else if (db.isOpen()) {
        if (db.databaseName() == Database) return true;
        db.close();
      }
    }
    if (stale) QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase db = QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false)
                                                  : QSqlDatabase::addDatabase(Protocol, name_);
  db.setDatabaseName(Database);
  db.setUserName(User);
  db.setPassword(Password);
  db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=") + codePage);
  if (!db.open()) {
    QString m = db.lastError().text().trimmed();
    if (m.isEmpty()) m = QStringLiteral("Cannot connect to the database ") + Database;
    return fail(m);
  }
  return true;
}

void TFW_Connection::Disconnect() {
  if (!QSqlDatabase::contains(name_)) return;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  db.close();
}

bool TFW_Connection::Connected() const {
  if (!QSqlDatabase::contains(name_)) return false;
  return QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase TFW_Connection::Db() const {
  if (!QSqlDatabase::contains(name_)) return QSqlDatabase();
  return QSqlDatabase::database(name_, false);
}

bool TFW_Connection::StartTransaction(QString* error) {
  QSqlDatabase db = Db();
  if (!db.isOpen()) {
    if (error) *error = QStringLiteral("The connection is not connected.");
    return false;
  }
  if (db.transaction()) return true;
  if (error) *error = db.lastError().text().trimmed();
  return false;
}

bool TFW_Connection::Commit(QString* error) {
  QSqlDatabase db = Db();
  if (!db.isOpen()) {
    if (error) *error = QStringLiteral("The connection is not connected.");
    return false;
  }
  if (db.commit()) return true;
  if (error) *error = db.lastError().text().trimmed();
  return false;
}

bool TFW_Connection::Rollback() {
  QSqlDatabase db = Db();
  return db.isOpen() && db.rollback();
}

// ---------------------------------------------------------------------------------------
// TFW_Query

TFW_Query::TFW_Query(TFW_Connection& c) : conn_(&c) {}

void TFW_Query::Attach(TFW_Connection& c) {
  Close();
  conn_ = &c;
}

bool TFW_Query::Ready(QString* error) {
  Close();
  if (!conn_->Connected() && !conn_->Connect(error)) return false;
  q_ = QSqlQuery(conn_->Db());
  q_.setForwardOnly(true);
  return true;
}

bool TFW_Query::ExecDirect(const QString& sql, QString* error) {
  if (!Ready(error)) return false;
  // exec() with the text hands the statement to the driver as it stands: no placeholder
  // parsing, so ":LASTVAL" inside a procedure body stays what it is. Outside a transaction
  // the driver commits on its own and answers true even when that commit failed (where
  // Firebird carries out DDL): the error it kept is the statement's failure.
  if (!q_.exec(sql) || (!q_.isSelect() && q_.lastError().isValid())) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    if (!Fetch(error)) return false;
  }
  return true;
}

bool TFW_Query::Fetch(QString* error) {
  eof_ = !q_.next();
  // next() answers false both at the end and when the fetch failed: a failed fetch must not
  // pass for an empty or shorter result.
  if (eof_ && q_.lastError().isValid()) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  return true;
}

bool TFW_Query::Prepare(const QString& sql, QString* error) {
  if (!Ready(error)) return false;
  if (!q_.prepare(sql)) {
    if (error) *error = q_.lastError().text().trimmed();
    Close();
    return false;
  }
  return true;
}

void TFW_Query::Bind(const QString& name, const QVariant& v) {
  q_.bindValue(name.startsWith(QChar(':')) ? name : QStringLiteral(":") + name, v);
}

void TFW_Query::BindAt(int pos, const QVariant& v) { q_.bindValue(pos, v); }

bool TFW_Query::Exec(QString* error) {
  active_ = false;
  eof_ = true;
  if (!q_.exec() || (!q_.isSelect() && q_.lastError().isValid())) {
    if (error) *error = q_.lastError().text().trimmed();
    return false;
  }
  if (q_.isSelect()) {
    active_ = true;
    return Fetch(error);
  }
  return true;
}

bool TFW_Query::Open(const QString& sql, QString* error) { return ExecDirect(sql, error); }

void TFW_Query::Next() {
  if (!active_ || eof_) return;
  QString error;
  if (!Fetch(&error)) throw TKavrelError(DbErrorText(error));
}

QVariant TFW_Query::Trimmed(const QVariant& v) {
  if (v.isNull()) return v;
  if (v.typeId() == QMetaType::QString) return QVariant(RightTrimBlanks(v.toString()));
  return v;
}

QVariant TFW_Query::Value(const QString& field) const {
  if (!active_ || eof_) return QVariant();
  return Trimmed(q_.value(field));
}

QVariant TFW_Query::Value(int index) const {
  if (!active_ || eof_) return QVariant();
  return Trimmed(q_.value(index));
}

QString TFW_Query::Text(const QString& field) const {
  const QVariant v = Value(field);
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

bool TFW_Query::IsNull(const QString& field) const {
  if (!active_ || eof_) return true;
  return q_.isNull(field);
}

QSqlRecord TFW_Query::Record() const { return q_.record(); }

void TFW_Query::Close() {
  if (q_.isActive()) q_.finish();
  q_ = QSqlQuery();
  active_ = false;
  eof_ = true;
}

// ---------------------------------------------------------------------------------------
// SQL helpers

bool ExecSqlOn(TFW_Connection& c, const QString& sql, QString* error) {
  TFW_Query q(c);
  QString e;
  if (q.ExecDirect(sql, &e)) return true;
  if (error) *error = DbErrorText(e);
  return false;
}

bool ExecSql(TFW_Framework& fw, const QString& sql, QString* error, bool quiet) {
  QString e;
  if (ExecSqlOn(fw.Connection, sql, &e)) return true;
  if (error) *error = e;
  if (!quiet) fw.ShowError(e);
  return false;
}

bool OpenSql(TFW_Framework& fw, TFW_Query& q, const QString& sql) {
  q.Attach(fw.Connection);
  QString e;
  if (q.Open(sql, &e)) return true;
  fw.ShowError(DbErrorText(e));
  return false;
}

QString SelectText(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return QString();
  const QVariant v = q.Value(0);
  if (v.isNull()) return QString();
  const QString s =
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
  return TrimControl(s);
}

int SelectInteger(TFW_Framework& fw, const QString& sql) {
  TFW_Query q(fw.Connection);
  if (!OpenSql(fw, q, sql) || q.Eof()) return 0;
  const QVariant v = q.Value(0);
  // A NULL reads as 0, as a field's integer value does; text that is no number is the
  // caller's problem and is raised.
  if (v.isNull()) return 0;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = std::trunc(v.toDouble());
      if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
      return static_cast<int>(d);
    }
    default:
      break;
  }
  const QString s = TrimControl(
      v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString());
  if (s.isEmpty()) return 0;
  int out = 0;
  if (!TryTextToInt(s, out))
    throw TKavrelError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  return out;
}

std::vector<std::pair<QString, QString>> SetNumericDisplayFormats(const QSqlRecord& rec) {
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < rec.count(); ++i) {
    const QSqlField f = rec.field(i);
    switch (f.metaType().id()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::LongLong:
      case QMetaType::Int:
        break;
      default:
        continue;
    }
    // The driver reports a NUMERIC column's scale as the field's precision; a negative
    // value means it is not known, and the field keeps its format.
    const int scale = f.precision();
    if (scale <= 0) continue;
    out.emplace_back(f.name(), QStringLiteral("0.") + QString(scale, QChar('0')));
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Prepared statements straight on the client (fw_fastsql.h)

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
    case SQL_VARYING: {
      const short len = get(short{0});
      return QVariant(RightTrimBlanks(QString::fromUtf8(buf + sizeof(short), len)));
    }
    case SQL_TEXT:
      return QVariant(RightTrimBlanks(QString::fromUtf8(buf, col.Length)));
    case SQL_INT64: {
      const qint64 v = get(qint64{0});
      return scaled ? QVariant(v * std::pow(10.0, col.Scale)) : QVariant(qlonglong(v));
    }
    case SQL_LONG: {
      const qint32 v = get(qint32{0});
      return scaled ? QVariant(v * std::pow(10.0, col.Scale)) : QVariant(int(v));
    }
    case SQL_SHORT: {
      const qint16 v = get(qint16{0});
      return scaled ? QVariant(long(v) * std::pow(10.0, col.Scale)) : QVariant(int(v));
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

bool TFW_FastTransaction::ExecDirect(const QString& sql, QString* error) {
  TFW_FastQuery q(*this);
  q.d_->Positional = false;
  return q.Prepare(sql, error) && q.Exec(error);
}

namespace {

// One statement in a transaction of its own. Through the Qt driver a statement commits on
// its own too, but a failing commit goes unreported, and a change of an index is only
// carried out at the commit.
bool ExecCommitted(TFW_Connection& c, const QString& sql, QString* error) {
  TFW_FastTransaction t(c);
  QString e;
  const bool ok = t.Start(&e) && t.ExecDirect(sql, &e) && t.Commit(&e);
  if (!ok && error) *error = DbErrorText(e);
  return ok;
}

}  // namespace

TFW_IndexPause::TFW_IndexPause(TFW_Framework& fw, const QStringList& indexes,
                               std::function<void(const QString&)> onError)
    : fw_(fw), onError_(std::move(onError)) {
  for (const QString& ix : indexes)
    if (ExecCommitted(fw_.Connection,
                      QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" INACTIVE"), nullptr))
      paused_ << ix;
}

TFW_IndexPause::~TFW_IndexPause() { Resume(); }

void TFW_IndexPause::Resume() {
  const QStringList paused = std::exchange(paused_, {});
  for (const QString& ix : paused) {
    QString err;
    if (!ExecCommitted(fw_.Connection,
                       QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" ACTIVE"), &err) &&
        onError_)
      onError_(err);
  }
}

void ShutdownDatabaseEngine() { fb_shutdown(0, fb_shutrsn_app_stopped); }
