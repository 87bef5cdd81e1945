// L26_01_001: the first template step of release 26.01. The database loses its template list;
// ten templates are copied into the program folder by force, and the program files that the
// release retires are erased.
#include <array>
#include <string>

#include "platform/win/fileops.h"
#include "release/program/framework.h"
#include "release/program/template_steps.h"

namespace tav::release::program {
namespace {

constexpr std::array<std::string_view, 10> kForced = {
    "ew_kas.txt",  "crm_12a.txt", "drk_z52.txt", "inw_f3b.txt", "mp_zus1.txt",
    "p_11sum1.txt", "rnw_f3b.txt", "v_pr01.txt", "v_pr3.txt",   "wroz_7.txt"};

// Below the program folder: 109 screen masks, 12 templates and 27 tax-form templates.
constexpr std::array<std::string_view, 148> kObsolete = {
    "mask\\01_01_01.scn", "mask\\01_01_02.scn", "mask\\01_01_03.scn", "mask\\01_01_04.scn",
    "mask\\01_01_05.scn", "mask\\01_01_06.scn", "mask\\01_01_07.scn", "mask\\01_01_08.scn",
    "mask\\01_01_09.scn", "mask\\01_01_10.scn", "mask\\02_01_01.scn", "mask\\02_01_02.scn",
    "mask\\02_02_01.scn", "mask\\02_02_02.scn", "mask\\02_03_01.scn", "mask\\02_03_02.scn",
    "mask\\02_04_01.scn", "mask\\03_03_01.scn", "mask\\03_03_02.scn", "mask\\03_03_04.scn",
    "mask\\03_04_01.scn", "mask\\03_05_01.scn", "mask\\03_05_02.scn", "mask\\04_01_01.scn",
    "mask\\04_02_01.scn", "mask\\04_03_01.scn", "mask\\04_04_01.scn", "mask\\05_01_01.scn",
    "mask\\05_01_02.scn", "mask\\05_01_03.scn", "mask\\05_01_04.scn", "mask\\05_01_05.scn",
    "mask\\06_01_02.scn", "mask\\07_01_01.scn", "mask\\07_01_02.scn", "mask\\08_01_02.scn",
    "mask\\08_01_03.scn", "mask\\08_01_04.scn", "mask\\08_01_05.scn", "mask\\08_01_06.scn",
    "mask\\08_01_07.scn", "mask\\08_01_08.scn", "mask\\08_01_09.scn", "mask\\08_02_01.scn",
    "mask\\08_03_01.scn", "mask\\08_03_02.scn", "mask\\09_01_01.scn", "mask\\09_02_01.scn",
    "mask\\09_03_01.scn", "mask\\09_04_01.scn", "mask\\09_04_02.scn", "mask\\09_05_01.scn",
    "mask\\09_07_01.scn", "mask\\09_08_01.scn", "mask\\09_09_01.scn", "mask\\09_09_02.scn",
    "mask\\10_01_02.scn", "mask\\10_01_03.scn", "mask\\10_01_04.scn", "mask\\10_02_01.scn",
    "mask\\10_03_01.scn", "mask\\10_03_02.scn", "mask\\10_03_03.scn", "mask\\11_01_01.scn",
    "mask\\11_01_02.scn", "mask\\11_01_03.scn", "mask\\11_01_04.scn", "mask\\11_01_05.scn",
    "mask\\11_02_01.scn", "mask\\11_03_01.scn", "mask\\12_01_01.scn", "mask\\12_02_01.scn",
    "mask\\12_02_02.scn", "mask\\12_02_03.scn", "mask\\12_04_01.scn", "mask\\12_05_01.scn",
    "mask\\12_06_01.scn", "mask\\12_08_01.scn", "mask\\12_09_01.scn", "mask\\12_10_01.scn",
    "mask\\12_11_01.scn", "mask\\12_12_01.scn", "mask\\12_13_01.scn", "mask\\13_01_01.scn",
    "mask\\13_02_01.scn", "mask\\14_01_01.scn", "mask\\14_01_02.scn", "mask\\14_02_01.scn",
    "mask\\14_02_02.scn", "mask\\14_04_01.scn", "mask\\15_01_01.scn", "mask\\15_02_01.scn",
    "mask\\16_01_01.scn", "mask\\17_01_01.scn", "mask\\17_02_01.scn", "mask\\18_01_01.scn",
    "mask\\19_01_01.scn", "mask\\19_01_02.scn", "mask\\19_02_01.scn", "mask\\dpitu.scn",
    "mask\\dpito.scn", "mask\\kinder.scn", "mask\\pit_imp.scn", "mask\\pit_opp.scn",
    "mask\\pit_pwz.scn", "mask\\pit_pwzz.scn", "mask\\ptree1.scn", "mask\\ptree2.scn",
    "mask\\ptree3.scn",
    "txt\\pit_dsf.txt", "txt\\pit_op.txt", "txt\\pit_opp.txt", "txt\\pit_pito.txt",
    "txt\\pit_str.txt", "txt\\pit_u.txt", "txt\\pit_zap.txt", "txt\\pit_zes.txt",
    "txt\\rap_26l.txt", "txt\\rap_28l.txt", "txt\\rap_36l.txt", "txt\\rap_37l.txt",
    "pirwand\\dsf_2.txt", "pirwand\\p28_26.txt", "pirwand\\p28b_20.txt", "pirwand\\p28s_26.txt",
    "pirwand\\p2k_9.txt", "pirwand\\p36_31.txt", "pirwand\\p36l_20.txt", "pirwand\\p36ls_20.txt",
    "pirwand\\p36s_31.txt", "pirwand\\p37_30.txt", "pirwand\\p38_16.txt", "pirwand\\p39_12.txt",
    "pirwand\\pcsr_1.txt", "pirwand\\pcsrs_1.txt", "pirwand\\pd_31.txt", "pirwand\\pdz_2.txt",
    "pirwand\\pip_5.txt", "pirwand\\pitb_21.txt", "pirwand\\pitbr_7.txt", "pirwand\\pm_10.txt",
    "pirwand\\pmit_2.txt", "pirwand\\po_28.txt", "pirwand\\prb_2.txt", "pirwand\\prbs_2.txt",
    "pirwand\\pwz_2.txt", "pirwand\\pwzr_2.txt", "pirwand\\pzg_8.txt",
};

}  // namespace

// Both spans cover static arrays that live as long as the program, so other code can see the very
// names this step copies and erases.
std::span<const std::string_view> forcedTemplates() { return kForced; }
std::span<const std::string_view> obsoleteProgramFiles() { return kObsolete; }

// The two parts are independent: parts.database drops the shared template list under dataDir, and
// parts.program refreshes and erases files under programDir. Either runs without the other, and
// the database part comes first. Both folders are joined to names by plain concatenation, so each
// must end in a backslash.
void L26_01_001(const std::string& programDir, const std::string& dataDir, TemplateParts parts,
                library::CopyFailures* failures) {
  // The template list goes with its index and memo files, so that a list created again
  // never meets a stale index of the same name.
  if (parts.database) deleteTableFiles(dataDir + "str\\", "wzorce");
  // When only the database part is asked for, the step ends here and the program folder is left as
  // it was.
  if (!parts.program) return;
  copyNames(std::string(kKit) + "txt\\", programDir + "txt\\", kForced, failures);
  // Each of the 148 paths is joined to programDir and erased in array order; the step examines no
  // result of the erase.
  for (std::string_view f : kObsolete) win::erase(programDir + std::string(f));
}

}  // namespace tav::release::program
