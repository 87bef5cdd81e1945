#pragma once
// The disk self-test of a folder (TEST_TAV) and its notice and error boxes (SA_BLEDY): the
// table and file operations an installation uses, tried in a scratch folder before the
// installation writes into the folder.
#include <functional>
#include <string>
#include <string_view>

namespace tav::engine {

// Called after each step that passed, with the step number and the scratch folder (ending
// in "\"); tests look at the files there.
using SelfTestObserver = std::function<void(int step, const std::string& scratch)>;

// TEST_TAV: runs the 19 steps in a scratch folder of its own below `parentDir` (ending in "\"),
// named `baseName` followed by "~" and a number, created new by the test (a folder that exists,
// a user's "Test" among them, is never used or touched):
//   1 the scratch name is chosen; 2 the folder is created (its result ignored) and the
//   structure A-F C(10) built; 3 test.dbf created; 4 opened exclusively as "test";
//   5 five records appended (A "000000000i", B the time hh:mm:ss); 6 field B exported to
//   test0.dbf; 7 test.ntx with the tag "ntx" on "b"; 8 test0.dbf opened as "test0";
//   9 relation test0 -> test on "test0->b"; 10 test0.ntx with the tag "ntx" on "test->a",
//   then test walked in its index order, records 2 and 4 deleted, A := the time;
//   11 test0 reindexed; 12 packed; 13 zapped; 14 committed; 15 relation cleared; 16 test0
//   closed; 17 test closed; 18 fields PTU1 C(2), PTU2 C(3), PTU3 C(4) added to test.dbf
//   (DODAJ_POLA, result ignored); 19 the scratch folder emptied and removed.
// Returns 0 when every step passed, else the number of the step in which a runtime error
// occurred. Whatever happens, the tables the test opened as "test" and "test0" are closed on
// return (the selected area left alone; a caller's table under such an alias, which makes
// the test fail, is left open) and a scratch folder that the test created is removed with
// its files. Shows nothing.
int TEST_TAV(std::string_view parentDir, std::string_view baseName = "Test",
             const SelfTestObserver& afterStep = {});

// Removes the scratch folders that a test stopped in the middle left below `parentDir`: those
// named `baseName` followed by "~" and six digits that hold nothing but files of the names
// that the test makes (its tables, their indexes, the field adding's saved copy and work
// names); a folder holding anything else stays as it is.
void removeStoppedSelfTests(std::string_view parentDir, std::string_view baseName = "Test");

// Whether `name` is a scratch folder's name: `baseName` (in any case), "~" and six digits.
bool isSelfTestScratchName(std::string_view name, std::string_view baseName = "Test");
// Whether the folder `folder` (ending in "\") holds nothing but files of the names that the
// test makes in its scratch folder.
bool holdsOnlySelfTestFiles(const std::string& folder);

// SA_BLEDY: runs TEST_TAV(parentDir, "Test") under the notice window "Test dysków lokalnych" (kind
// "P", the program folder) or "Test dysków sieciowych" (any other kind, the database
// folder); on a failure shows the error box "Błąd nr (<step>)" with the local or network
// text. True when the test failed (the user has been told), false when it passed.
bool SA_BLEDY(std::string_view parentDir, std::string_view kind);

}  // namespace tav::engine
