#pragma once
// The per-firm driver (MAKE_WINFIR): brings one firm folder to the kit's release.
#include <span>
#include <string>
#include <string_view>

#include "engine/upgrade_context.h"

namespace tav::engine {

// Runs the firm steps of the release in force (release().firmSteps) on firmDir. Raises
// RuntimeError when the firm fails; the caller records it. What a stopped run left in the
// folder (its journal, a table swap cut short) is put back first; then a folder without
// wersja.dbf, firma.dbf or ks_dok.dbf, and a firm at or above ctx.target, are passed over.
// The firm's report (ins_raport.txt) is written under its journal, before the commit.
void MAKE_WINFIR(UpgradeContext& ctx, const std::string& firmDir);
// The same with an explicit step table.
void MAKE_WINFIR(UpgradeContext& ctx, const std::string& firmDir,
                 std::span<const FirmStep> steps);

// The firm's stamp: field `baza` of its wersja.dbf, trimmed. Raises RuntimeError when the
// table cannot be opened.
std::string firmStamp(const std::string& firmDir);

// The full re-index of a very old firm: deletes the firm folder's *.cdx, *.ntx, rob*.* and
// a*.* files (never in sub-folders; names matched without regard to case), rebuilds the
// catalogue's indexes (INDEKSUJ) and the KSeF tables' indexes, and raises nWskaznik to 5.
void fullReindex(const std::string& firmDir);

}  // namespace tav::engine
