#pragma once
// Table access: opening tables exclusively or shared under an alias, closing them by alias,
// locking the current record and appending with retries. Tables live in the run's work
// areas (platform/dbf/workarea/workspace.h); these routines act on the selected area and report
// through their results, never by a runtime error (except where a note says so).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dbf/table.h"

namespace tav::tables {

// The table open under `alias`. Raises RuntimeError "Alias does not exist" (generic code
// 15, subsystem BASE, the alias as the operation) when no table is open under it.
dbf::Table& aliasTable(std::string_view alias);

// Selects the work area of `alias` and returns its table; raises as aliasTable, with the
// selection unchanged, when no table is open under it.
dbf::Table& selectAlias(std::string_view alias);

// The event pump: runEventPump calls the NIC that the shell installs (it handles the waiting
// window events and tells whether Esc was pressed); until then no event is waiting and Esc
// is never pressed.
using EventPump = std::function<bool()>;
void setEventPump(EventPump pump);
bool runEventPump();

// The table file of a table reference: `dir` + `file` cut at its first "." + ".dbf".
std::string tableFile(std::string_view dir, std::string_view file);

// OTWORZ: opens the table exclusively under `alias` (up to 6 attempts, no pause), with the
// .cdx of the same name and `tag` as the controlling order when a tag is given, and leaves
// it selected at its first record. False, with the selection unchanged, when the table file
// is missing or shorter than 67 bytes, or a tag is given and the .cdx is missing. An alias
// already open is selected and goes to its first record, true, whatever table it holds and
// without applying the tag. Never raises: when the tag cannot be applied (a .cdx that does
// not open, a tag it does not hold) the table is closed again and the result is false.
bool OTWORZ(std::string_view dir, std::string_view file, std::string_view alias,
            std::optional<std::string_view> tag = std::nullopt);

// S_OTWORZ: the shared, read-write counterpart of OTWORZ with one trapped attempt; an alias
// already open is selected without moving its record pointer (no tag applied).
bool S_OTWORZ(std::string_view dir, std::string_view file, std::string_view alias,
             std::optional<std::string_view> tag = std::nullopt);

// The number of fields of the table open under `alias`; 0 when none is.
int fieldCount(std::string_view alias);

// USEEX: one trapped exclusive, read-write open of the table file `dbf` (a full path with its
// extension) in a new work area under `alias`, selected. False for any failure: a missing
// or damaged file, a file another process holds, an alias in use.
bool USEEX(std::string_view dbf, std::string_view alias);

// ZAMKNIJ: closes the table under `alias` (filter and order list cleared first); its
// emptied work area stays selected. An empty or unknown alias changes nothing. Never fails.
void ZAMKNIJ(std::string_view alias);

// CLOSEALL: closes every table except those under the aliases INS and SEM.
void CLOSEALL();

// REK_LOCK: locks the current record of the selected table: 10 tries, or `tries` held
// within 1..20, with a pause of 5 hundredths after every failed try.
bool REK_LOCK(std::optional<int> tries = std::nullopt);

// REK_ADD: appends a blank record to the selected table, up to `tries` attempts (500 when
// not given), until the append is not refused (the layer's network-error flag). A beep
// after the first refusal; after each later one the event pump runs, Esc gives up at once,
// otherwise a pause of 1 hundredth follows. True with the new record current.
bool REK_ADD(std::optional<int> tries = std::nullopt);

}  // namespace tav::tables
