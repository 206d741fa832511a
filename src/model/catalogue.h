// The report table catalogue: the nine tables of the OPZ-STAT-1 report, each with its
// workbook place, step flags and string dataset. Built once by the core.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "model/ex_stringdataset.h"
#include "util/finding.h"

class TFW_Framework;

struct TXInfo {
  QString Name;
  int OpenDepth = -1;
  int ValueLevel = 2;
  int RowCount = 0;
  bool NewRow = false;
  // The fields (by index, below 64) an XML file gave the current row: a second one is named.
  quint64 SetInRow = 0;
  bool Vertical = false;
  bool WriteToDb = false;
  bool HasCopy = false;
  TEX_StringDataset* Data = nullptr;  // owned by TCatalogue
  bool FromSheet = false;
  int SheetIndex = 0;
  QString StartCell;
};

namespace kavrel {
// Which conversion a step makes of every field: each field carries one flag set per mode.
enum class ConversionMode {
  ReadXml = 1,        // reading an XML report
  WriteWorkbook = 2,  // writing the workbook
  ReadWorkbook = 3,   // reading the workbook and writing the database
  WriteXml = 4,       // writing the XML report
};
}  // namespace kavrel

class TCatalogue {
 public:
  TCatalogue();  // builds the nine entries in catalogue order
  std::vector<TXInfo> Entries;
  int KupacIndex = 0;
  // What a load names about the file rather than one value (an XML element out of the
  // form, a wrong encoding): put before the tables' findings. Each load starts it empty.
  kavrel::Findings FileFindings;

  int Count() const { return static_cast<int>(Entries.size()); }
  TXInfo& operator[](int i) { return Entries[i]; }
  const TXInfo& operator[](int i) const { return Entries[i]; }
  // Copies the entry named name into entry (last match wins); entry untouched otherwise.
  void FindTable(const QString& name, TXInfo& entry) const;
  int IndexOf(const QString& name) const;  // first match, -1 when none
  TEX_StringDataset* Dataset(const QString& name) const;
  // Chooses for every table which of its fields' four conversion flag sets applies.
  void SetModeAll(kavrel::ConversionMode mode);
  // Opens a row of the table named name; line is where its element starts (0: unknown).
  void EnterElement(const QString& name, int depth, int line = 0);
  // Empties every table, its messages and its places: a load starts from no report, so
  // nothing of the one loaded before (a table the new file does not carry) stays behind.
  void ForgetRows();

 private:
  std::vector<std::unique_ptr<TEX_StringDataset>> owned_;
};

// A new dataset named name with the fields of that catalogue table.
std::unique_ptr<TEX_StringDataset> DefineTable(const QString& name);

// Creates the dataset's table (TableName, + "_COPY" when copy) on the shared connection;
// a failure is shown in a message box and the caller goes on.
bool CreateReportTable(TFW_Framework& fw, const TEX_StringDataset& data, bool copy);
