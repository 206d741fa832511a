#include "excel/wb_xlsxpart.h"

#include <new>
#include <utility>

namespace kavrel::xlsx {

TPart::TPart(zip_t* z, zip_int64_t index, QString name, TReadBudget& budget)
    : name_(std::move(name)), budget_(budget) {
  file_ = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!file_) {
    zip_error_t* e = zip_get_error(z);
    const int code = zip_error_code_zip(e);
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
      error_ = QStringLiteral("the workbook is password-protected (encrypted)");
    else
      error_ = QStringLiteral("part %1 cannot be read: %2")
                   .arg(name_, QString::fromUtf8(zip_error_strerror(e)));
    return;
  }
  reader_ = xmlReaderForIO(&TPart::ReadCb, &TPart::CloseCb, this, nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!reader_) {
    error_ = QStringLiteral("part %1 cannot be parsed").arg(name_);
    return;
  }
  xmlTextReaderSetErrorHandler(reader_, &TPart::ErrorCb, this);
}

TPart::~TPart() {
  if (reader_) xmlFreeTextReader(reader_);
  if (file_) zip_fclose(file_);
}

TPart::Event TPart::Next() {
  if (!error_.isEmpty()) return Failed;
  for (;;) {
    const int rc = xmlTextReaderRead(reader_);
    if (outOfMemory_) throw std::bad_alloc();
    if (rc == 0) return End;
    if (rc < 0 || !error_.isEmpty()) {
      if (error_.isEmpty()) Fail(QStringLiteral("malformed XML"));
      return Failed;
    }
    switch (xmlTextReaderNodeType(reader_)) {
      case XML_READER_TYPE_ELEMENT:
        name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader_));
        empty = xmlTextReaderIsEmptyElement(reader_) == 1;
        return StartElement;
      case XML_READER_TYPE_END_ELEMENT:
        name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader_));
        return EndElement;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      case XML_READER_TYPE_WHITESPACE:
        text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader_));
        return Text;
      case XML_READER_TYPE_DOCUMENT_TYPE:
        Fail(QStringLiteral("a document type declaration is not allowed"));
        return Failed;
      case XML_READER_TYPE_ENTITY_REFERENCE:
        Fail(QStringLiteral("entity references are not allowed"));
        return Failed;
      default:
        break;
    }
  }
}

void TPart::Fail(const QString& why) {
  if (!error_.isEmpty()) return;
  const int line = reader_ ? xmlTextReaderGetParserLineNumber(reader_) : 0;
  error_ = line > 0 ? QStringLiteral("part %1 is damaged: %2 (line %3)").arg(name_, why).arg(line)
                    : QStringLiteral("part %1 is damaged: %2").arg(name_, why);
}

int TPart::ReadCb(void* ctx, char* buf, int len) noexcept {
  auto* self = static_cast<TPart*>(ctx);
  try {
    return Read(self, buf, len);
  } catch (...) {
    self->outOfMemory_ = true;  // raised again by Next, outside libxml2
    return -1;
  }
}

int TPart::Read(TPart* self, char* buf, int len) {
  const zip_int64_t n = zip_fread(self->file_, buf, static_cast<zip_uint64_t>(len));
  if (n < 0) {
    if (self->error_.isEmpty())
      self->error_ =
          QStringLiteral("part %1 cannot be decompressed: %2")
              .arg(self->name_,
                   QString::fromUtf8(zip_error_strerror(zip_file_get_error(self->file_))));
    return -1;
  }
  if (!self->attributes_.Feed(buf, n)) {
    self->error_ = QStringLiteral("dio %1 (redak %2): %3")
                       .arg(self->name_)
                       .arg(self->attributes_.Line())
                       .arg(self->attributes_.Refusal());
    return -1;
  }
  self->read_ += n;
  self->budget_.total += n;
  if (self->read_ > self->budget_.limits->MaxPartBytes) {
    self->error_ =
        QStringLiteral("dio %1 je veći od granice od %2 MB (to nije obična radna knjiga)")
            .arg(self->name_)
            .arg(self->budget_.limits->MaxPartBytes / (1024 * 1024));
    return -1;
  }
  if (self->budget_.total > self->budget_.limits->MaxTotalBytes) {
    self->error_ = QStringLiteral(
                       "raspakirani dijelovi zajedno su veći od granice od %1 MB "
                       "(kod dijela %2; to nije obična radna knjiga)")
                       .arg(self->budget_.limits->MaxTotalBytes / (1024 * 1024))
                       .arg(self->name_);
    return -1;
  }
  return static_cast<int>(n);
}

void TPart::ErrorCb(void* arg, const char* msg, xmlParserSeverities severity,
                    xmlTextReaderLocatorPtr loc) noexcept {
  auto* self = static_cast<TPart*>(arg);
  try {
    OnError(self, msg, severity, loc);
  } catch (...) {
    self->outOfMemory_ = true;
  }
}

void TPart::OnError(TPart* self, const char* msg, xmlParserSeverities severity,
                    xmlTextReaderLocatorPtr loc) {
  if (severity != XML_PARSER_SEVERITY_ERROR && severity != XML_PARSER_SEVERITY_VALIDITY_ERROR)
    return;
  if (!self->error_.isEmpty()) return;
  const int line = xmlTextReaderLocatorLineNumber(loc);
  self->error_ = QStringLiteral("part %1 is damaged: %2 (line %3)")
                     .arg(self->name_, QString::fromUtf8(msg).trimmed())
                     .arg(line);
}

}  // namespace kavrel::xlsx
