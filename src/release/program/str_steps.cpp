// The database-folder steps of release 26.01: files of the kit's str\ copied into the
// database's str\, obsolete files deleted first by step 001, the exchange-rate index rebuilt
// by step 007.
#include "release/program/str_steps.h"

#include <array>

#include "release/program/framework.h"
#include "tables/index_rebuild.h"

namespace tav::release::program {
namespace {

using Names = std::span<const std::string_view>;

// Obsolete files of str\, private keys among them: deleted only, never copied or logged.
constexpr std::array<std::string_view, 12> kObsolete001 = {
    "pt.dbf",    "pt.fpt",   "fak.dbf",   "faka.dbf",  "crm_upc.dbf", "firmy.dbf",
    "ksf_s.dbf", "ksf_sa.dbf", "d_key.pem", "p_key.pem", "t_key.pem", "tokeninit.xml"};

constexpr std::array<std::string_view, 24> kCopy001 = {
    "ksef_dat.dbf", "sam_cena.dbf", "st_limit.dbf", "inf_fir.dbf",  "rnf_fir.dbf",  "firma.dbf",
    "lic_ods.dbf",  "p_fmc.dbf",    "v_wystaw.dbf", "v_rok.dbf",    "v_kor.dbf",    "st_data.dbf",
    "v_data.dbf",   "pr_mc.dbf",    "p_kals.dbf",   "p_kalw.dbf",   "p_fpar.dbf",   "p_dat.dbf",
    "data.dbf",     "br_cfg.dbf",   "p_fron_p.dbf", "enova_st.xlsx", "wersje.dbf",  "wersja.dbf"};
constexpr std::array<std::string_view, 5> kCopy003 = {"firma.dbf", "v_inne.dbf", "v_jpkd.dbf",
                                                      "v_jpke.dbf", "v7_jpk.dbf"};
constexpr std::array<std::string_view, 1> kCopy006 = {"folio.dbf"};
constexpr std::array<std::string_view, 8> kCopy007 = {"sld_buff.dbf", "ksef_bs.dbf", "ksef_bsa.dbf",
                                                      "ksef_bz.dbf",  "ksef_bza.dbf", "ksef_bz.fpt",
                                                      "ksef_bs.fpt",  "v_oss.dbf"};
constexpr std::array<std::string_view, 1> kCopy008 = {"orv_imp.dbf"};
constexpr std::array<std::string_view, 2> kCopy015 = {"ksef_nip.dbf", "ksef_p.dbf"};
constexpr std::array<std::string_view, 1> kCopy027 = {"ksefz.xlsx"};
constexpr std::array<std::string_view, 5> kCopy030 = {"data.dbf", "idw_lst.dbf", "ks_dok.dbf",
                                                      "rfolio.dbf", "rk_200.dbf"};
constexpr std::array<std::string_view, 6> kCopy032 = {"afaktury.cfg", "ksef_bs.dbf", "ksef_bs.fpt",
                                                      "ksef_bz.dbf",  "ksef_bz.fpt", "ods_tab.dbf"};
constexpr std::array<std::string_view, 1> kCopy038 = {"platnik.dbf"};

// The folder name is appended with no separator, so ctx.dataDir must already end in a backslash.
std::string strOf(const engine::UpgradeContext& ctx) { return ctx.dataDir + "str\\"; }

void copyFromKit(const engine::UpgradeContext& ctx, Names names) {
  copyNames(ctx.kitDir + "str\\", strOf(ctx), names);
}

}  // namespace

void STR_26_01_001(engine::UpgradeContext& ctx) {
  deleteNames(strOf(ctx), kObsolete001);
  copyFromKit(ctx, kCopy001);
}
void STR_26_01_003(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy003); }
void STR_26_01_005(engine::UpgradeContext&) {}
void STR_26_01_006(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy006); }
// The exchange-rate table euro gets its "dat" tag rebuilt on dtos(data), after this step's copies
// are in place.
void STR_26_01_007(engine::UpgradeContext& ctx) {
  copyFromKit(ctx, kCopy007);
  tables::INDEXON(strOf(ctx) + "euro", {{"dat", "dtos(data)"}});
}
void STR_26_01_008(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy008); }
void STR_26_01_015(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy015); }
void STR_26_01_027(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy027); }
void STR_26_01_030(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy030); }
void STR_26_01_032(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy032); }
void STR_26_01_038(engine::UpgradeContext& ctx) { copyFromKit(ctx, kCopy038); }
void PUB_26_01_001(engine::UpgradeContext&) {}

// Step 001's lists exposed as spans over the arrays above, which live as long as the program.
std::span<const std::string_view> obsoleteStrFiles001() { return kObsolete001; }
std::span<const std::string_view> copiedStrFiles001() { return kCopy001; }

}  // namespace tav::release::program
