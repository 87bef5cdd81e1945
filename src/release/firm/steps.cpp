/*
 * Lists, for each firm step of the release, the files that step changes, and ties each list to the
 * step's version, name and function in one table. firmSteps hands that table out in the order
 * written, which runs by ascending version, so a caller walking it meets the steps oldest first.
 * sharedIndexes gives the one shared index the steps read: str\euro by date.
 */
#include "release/firm/steps.h"

#include <array>
#include <string_view>

#include "release/firm/framework.h"

namespace tav::release::firm {

namespace {

using engine::FirmStep;
using T = std::string_view;

// Every list ends with wersja, because every step stamps the firm's version table last. Names are
// relative to the firm folder, so a name with a backslash lies in a subfolder and a name ending in
// a backslash is a folder.
constexpr std::array<T, 2> k001 = {"ksef_dat", "wersja"};
constexpr std::array<T, 6> k003 = {"firma", "v_inne", "v_jpke", "v_jpkd", "v7_jpk", "wersja"};
constexpr std::array<T, 3> k005 = {"firma", "wspolnik", "wersja"};
constexpr std::array<T, 2> k006 = {"firma", "wersja"};
// With the old copies that its renewals keep while they run (abs ... as).
constexpr std::array<T, 14> k007 = {"v_oss",  "ksef_bs", "ksef_bsa", "ksef_bz", "ksef_bza", "ks_dok", "vat_ptu",
                                    "sld_buff", "abs",   "absa",     "abz",     "abza",     "as",     "wersja"};
constexpr std::array<T, 2> k012 = {"vat_ptu", "wersja"};
constexpr std::array<T, 2> k013 = {"ks_dok", "wersja"};
constexpr std::array<T, 5> k015 = {"ksef_p", "ksef_nip", "ksef_bz", "ksef_bzb", "wersja"};
constexpr std::array<T, 3> k016 = {"ks_dok", "ks_kor", "wersja"};
constexpr std::array<T, 2> k017 = {"ks_dok", "wersja"};
constexpr std::array<T, 2> k018 = {"ksef_p", "wersja"};
constexpr std::array<T, 3> k023 = {"ksef_bzb", "ksef_bza", "wersja"};
constexpr std::array<T, 2> k024 = {"ksef_p", "wersja"};
constexpr std::array<T, 2> k025 = {"vd", "wersja"};
constexpr std::array<T, 2> k027 = {"v_z", "wersja"};
constexpr std::array<T, 2> k029 = {"ks_kor", "wersja"};
// With the KSeF work folders it empties.
constexpr std::array<T, 15> k030 = {"rk_200",   "data",       "ks_dok",     "ksef_bs",     "ksef_bz",
                                    "ksef_nip", "idw_lst",    "ksef\\",     "ksef\\r\\",    "ksef\\r\\log\\",
                                    "ksef\\r\\xml\\", "ksef\\w\\", "ksef\\w\\log\\", "ksef\\w\\xml\\", "wersja"};
constexpr std::array<T, 6> k033 = {"ksef_bz", "ksef_bs", "ksef_bza", "ksef_bsa", "ksef_bzb", "wersja"};
constexpr std::array<T, 6> k034 = {"v_z", "vd", "st_en", "ksef_bs", "ksef_bsa", "wersja"};
// Only files that step 037 writes or reindexes appear here. v_data, whose period it only reads, is
// absent, and ks_kor appears once though the step both sets its marks and renumbers it.
constexpr std::array<T, 9> k037 = {"klient\\klient", "ks_kor", "ksef_bs", "ksef_bz", "ks_dok",
                                   "v_p",            "vd",     "v_z",     "wersja"};
// ks_dok stays out because step 038 only reads it; skl_52r is listed though it is optional, since
// it gains two fields when present.
constexpr std::array<T, 4> k038 = {"ksef_bs", "ksef_bz", "skl_52r", "wersja"};
constexpr std::array<T, 5> k040 = {"ksef_bs", "v_p", "ksef_bz", "v_opis", "wersja"};

// Each row's version number matches the one in its name and in its list, e.g. stepVersion(37) goes
// with I_26_01_037 and k037.
const FirmStep kSteps[] = {
    {stepVersion(1), "I_26_01_001", k001, I_26_01_001},
    {stepVersion(3), "I_26_01_003", k003, I_26_01_003},
    {stepVersion(5), "I_26_01_005", k005, I_26_01_005},
    {stepVersion(6), "I_26_01_006", k006, I_26_01_006},
    {stepVersion(7), "I_26_01_007", k007, I_26_01_007},
    {stepVersion(12), "I_26_01_012", k012, I_26_01_012},
    {stepVersion(13), "I_26_01_013", k013, I_26_01_013},
    {stepVersion(15), "I_26_01_015", k015, I_26_01_015},
    {stepVersion(16), "I_26_01_016", k016, I_26_01_016},
    {stepVersion(17), "I_26_01_017", k017, I_26_01_017},
    {stepVersion(18), "I_26_01_018", k018, I_26_01_018},
    {stepVersion(23), "I_26_01_023", k023, I_26_01_023},
    {stepVersion(24), "I_26_01_024", k024, I_26_01_024},
    {stepVersion(25), "I_26_01_025", k025, I_26_01_025},
    {stepVersion(27), "I_26_01_027", k027, I_26_01_027},
    {stepVersion(29), "I_26_01_029", k029, I_26_01_029},
    {stepVersion(30), "I_26_01_030", k030, I_26_01_030},
    {stepVersion(33), "I_26_01_033", k033, I_26_01_033},
    {stepVersion(34), "I_26_01_034", k034, I_26_01_034},
    {stepVersion(37), "I_26_01_037", k037, I_26_01_037},
    {stepVersion(38), "I_26_01_038", k038, I_26_01_038},
    {stepVersion(40), "I_26_01_040", k040, I_26_01_040},
};

}  // namespace

std::span<const engine::FirmStep> firmSteps() { return kSteps; }

std::span<const engine::SharedIndex> sharedIndexes() {
  // Static, so the returned span outlives the call; the key dtos(data) is the same one that
  // str\euro's dat tag gets in the shared index catalogue.
  static const engine::SharedIndex kRead[] = {{"str\\euro", {{"dat", "dtos(data)"}}}};
  return kRead;
}

}  // namespace tav::release::firm
