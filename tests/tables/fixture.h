#pragma once
// Test tables of the restructuring routines: written through the table layer, read back through
// the table layer and through Perl XBase (an independent reader), both rendered as text lines.
#include <utility>
#include <string>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/table.h"
#include "platform/dbf/value.h"
#include "platform/dbf/workarea/workspace.h"

namespace tav::test {

struct Row {
  bool deleted = false;
  std::vector<dbf::Value> values;
};

// Creates the table `winPath` and appends `rows` with their deletion marks.
void writeTable(const std::string& winPath, const std::vector<dbf::FieldDesc>& structure,
                const std::vector<Row>& rows);

// The structure as "NAME C 10 0;..." (for comparisons).
std::string structureText(const std::string& winPath);

// Every record in record order, deleted ones included, one line each: "*" or " ", then
// each field after "|": C and M as stored (C without trailing blanks), N with its
// decimals, D as YYYYMMDD ("" when empty), L as T or F.
std::vector<std::string> dumpTable(const std::string& winPath);

// The same lines as each independent reader that is installed (Perl XBase, python3-dbf)
// reads the host file, with the reader's name.
std::vector<std::pair<std::string, std::vector<std::string>>> readerDumps(const std::string& hostPath);
// Expects every installed reader to read `lines` from the host file.
void expectReadersAgree(const std::string& hostPath, const std::vector<std::string>& lines);

// A table of every field type with `count` records: CP852 names with every Polish letter,
// negative and decimal amounts, empty and valid dates, memos empty, short and of several
// blocks, every 7th record deleted.
std::vector<dbf::FieldDesc> invoiceStructure();
std::vector<Row> invoiceRows(int count);

// Tags over the invoice table: NR, ID, DOBRE (ID for OK) and NAZ (UPPER(NAZWA)).
std::vector<dbf::index::TagSpec> invoiceTags();

// The index files opened with tables (the index layer, or none) for the life of the object.
class IndexOpener {
 public:
  explicit IndexOpener(dbf::IndexFileOpener opener) : previous_(dbf::workspace().indexOpener()) {
    dbf::workspace().setIndexOpener(std::move(opener));
  }
  ~IndexOpener() { dbf::workspace().setIndexOpener(previous_); }
  IndexOpener(const IndexOpener&) = delete;
  IndexOpener& operator=(const IndexOpener&) = delete;

 private:
  dbf::IndexFileOpener previous_;
};

// Builds `tags` in the structural index of the table `winPath` (with the index layer open).
void indexTable(const std::string& winPath, const std::vector<dbf::index::TagSpec>& tags);

// Walks a tag through the table layer: every record the tag holds, in its order, must be a
// record of the table that meets the tag's condition (the logical field OK when `onlyOk`),
// once, with the keys of `field` rising.
void expectTagMatchesTable(const std::string& winPath, const std::string& tag, const std::string& field,
                           bool onlyOk);

// The dump lines of the records that are not marked deleted.
std::vector<std::string> shownOnly(const std::vector<std::string>& lines);

// The work files (names beginning with "~") of a host folder.
std::vector<std::string> workFiles(const std::string& hostFolder);

// `line` of dumpTable with a field's text appended ("|" + text) or replaced.
std::vector<std::string> withFieldAppended(std::vector<std::string> lines, const std::string& text);

}  // namespace tav::test
