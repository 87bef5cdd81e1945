// The default handler of runtime errors: the error log gets every error appended in the ANSI
// code page, and the alert box shows the same description.
#include <gtest/gtest.h>

#include "platform/core/codepage.h"
#include "platform/gui/alert.h"
#include "platform/gui/error_handler.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::literals;

namespace {

RuntimeError sampleError() {
  RuntimeError e(std::string("Plik jest używany"_852), "USE", "T:\\FIRMA1\\KS_DOK.DBF", 21, 32, "DBFCDX");
  e.args = std::vector<ErrorArg>{{'C', "ks_dok"}, {'N', "3"}};
  return e;
}

TEST(DefaultErrorHandler, WritesTheLogAndShowsTheError) {
  test::TempDrive drive('T');
  std::vector<std::string> shown;
  gui::AlertHook previous = gui::setAlertHook([&](const std::string& text) { shown.push_back(text); });
  ErrorHandler before = setDefaultErrorHandler({});
  gui::installDefaultErrorHandler(drive.win("blad.log"));

  handleUnguardedError(sampleError());
  handleUnguardedError(sampleError());

  setDefaultErrorHandler(before);
  gui::setAlertHook(previous);

  ASSERT_EQ(shown.size(), 2u);
  const std::string& d = shown[0];
  EXPECT_NE(d.find("Plik jest używany"_852), std::string::npos);
  EXPECT_NE(d.find("T:\\FIRMA1\\KS_DOK.DBF"), std::string::npos);
  EXPECT_NE(d.find("DBFCDX/21"), std::string::npos);
  EXPECT_NE(d.find("system: 32"), std::string::npos);
  EXPECT_NE(d.find("( 2) typ=N: 3"), std::string::npos);

  // Both errors are in the log, in CP1250 with CR LF line ends.
  const std::string log = drive.read("blad.log");
  const std::string ansi = cp::utf8ToCp1250("Plik jest używany");
  std::size_t first = log.find(ansi);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find(ansi, first + 1), std::string::npos);
  EXPECT_EQ(log.find(std::string("Plik jest używany"_852)), std::string::npos);
  EXPECT_NE(log.find("USE\r\n"), std::string::npos);
}

TEST(DefaultErrorHandler, ALogThatCannotBeWrittenStillShowsTheError) {
  test::TempDrive drive('T');
  drive.makeDir("ro");
  win::testhooks::ReadOnlyFolder readOnly(drive.win("ro"));
  std::vector<std::string> shown;
  gui::AlertHook previous = gui::setAlertHook([&](const std::string& text) { shown.push_back(text); });
  EXPECT_FALSE(gui::appendToErrorLog(sampleError(), drive.win("ro\\blad.log")));
  ErrorHandler before = setDefaultErrorHandler({});
  gui::installDefaultErrorHandler(drive.win("ro\\blad.log"));
  handleUnguardedError(sampleError());
  setDefaultErrorHandler(before);
  gui::setAlertHook(previous);
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
