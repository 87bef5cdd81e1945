// The step tables of release 26.01 for the shared database and the program folder.
#include <array>

#include "release/program/program.h"
#include "release/program/str_steps.h"

namespace tav::release::program {
namespace {

using engine::DatabaseStep;
using engine::Version;

// Builds the version of a step in release 26.01 from its number alone, so v(38) is 26.01.038 and
// v(1) is 26.01.001.
constexpr Version v(int n) { return Version(26, 1, n); }

// Rows in ascending version order, as databaseSteps() promises. Each row pairs a version, the
// step's name and the function in str_steps.cpp that runs it. Numbers without a row, such as 2 or
// 4, have no database-folder step.
const std::array<DatabaseStep, 11> kDatabaseSteps = {{
    {v(1), "STR_26_01_001", STR_26_01_001},
    {v(3), "STR_26_01_003", STR_26_01_003},
    {v(5), "STR_26_01_005", STR_26_01_005},
    {v(6), "STR_26_01_006", STR_26_01_006},
    {v(7), "STR_26_01_007", STR_26_01_007},
    {v(8), "STR_26_01_008", STR_26_01_008},
    {v(15), "STR_26_01_015", STR_26_01_015},
    {v(27), "STR_26_01_027", STR_26_01_027},
    {v(30), "STR_26_01_030", STR_26_01_030},
    {v(32), "STR_26_01_032", STR_26_01_032},
    {v(38), "STR_26_01_038", STR_26_01_038},
}};

// The one public step. Its function, PUB_26_01_001, does nothing with the context.
const std::array<DatabaseStep, 1> kPublicSteps = {{
    {v(1), "PUB_26_01_001", PUB_26_01_001},
}};

constexpr std::array<std::string_view, 1> k004 = {"p_sum4.txt"};
constexpr std::array<std::string_view, 2> k005 = {"st_1p.txt", "st_1b.txt"};
constexpr std::array<std::string_view, 3> k006 = {"folio.txt", "folio_a.txt", "folio_b.txt"};
constexpr std::array<std::string_view, 1> k008 = {"foliok.txt"};
constexpr std::array<std::string_view, 2> k014 = {"oss_ewi1.txt", "oss_ewi2.txt"};
constexpr std::array<std::string_view, 4> k016 = {"fakkor.txt", "fakkor_zw.txt", "faktura.txt",
                                                  "faktura_zw.txt"};
constexpr std::array<std::string_view, 1> k025 = {"kso_1.txt"};
constexpr std::array<std::string_view, 3> k027 = {"vz_10.txt", "vz_20.txt", "vz_30.txt"};
constexpr std::array<std::string_view, 1> k028 = {"pl_uzl1.txt"};
constexpr std::array<std::string_view, 1> k030 = {"rfolio1.txt"};
constexpr std::array<std::string_view, 3> k034 = {"ksef_z1.txt", "ksef_zs.txt", "ksef_zz.txt"};

// runTemplateSteps walks these rows in this order and runs each step whose version is above the
// program folder's or the database's. Cleanup::Obsolete sends step 001 to L26_01_001 rather than
// to a name list. Rows with an empty list and Cleanup::None (007, 024, 029) copy and delete
// nothing.
const std::array<TemplateStep, 15> kTemplateSteps = {{
    {v(1), "L26_01_001", {}, Cleanup::Obsolete},
    {v(4), "L26_01_004", k004, Cleanup::None},
    {v(5), "L26_01_005", k005, Cleanup::TemplateList},
    {v(6), "L26_01_006", k006, Cleanup::None},
    {v(7), "L26_01_007", {}, Cleanup::None},
    {v(8), "L26_01_008", k008, Cleanup::None},
    {v(14), "L26_01_014", k014, Cleanup::TemplateList},
    {v(16), "L26_01_016", k016, Cleanup::TemplateList},
    {v(24), "L26_01_024", {}, Cleanup::None},
    {v(25), "L26_01_025", k025, Cleanup::None},
    {v(27), "L26_01_027", k027, Cleanup::None},
    {v(28), "L26_01_028", k028, Cleanup::None},
    {v(29), "L26_01_029", {}, Cleanup::None},
    {v(30), "L26_01_030", k030, Cleanup::Logs},
    {v(34), "L26_01_034", k034, Cleanup::Logs},
}};

}  // namespace

// Each span views one of the arrays above, which live as long as the program.
std::span<const engine::DatabaseStep> databaseSteps() { return kDatabaseSteps; }
std::span<const engine::DatabaseStep> publicSteps() { return kPublicSteps; }
std::span<const TemplateStep> templateSteps() { return kTemplateSteps; }

}  // namespace tav::release::program
