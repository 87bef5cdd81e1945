#include "app/release_2601.h"

#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "release/program/program.h"
#include "shell/licznik.h"

namespace tav::app {

engine::Release release2601() {
  engine::Release r;
  r.firmSteps = release::firm::firmSteps();
  r.databaseSteps = release::program::databaseSteps();
  r.publicSteps = release::program::publicSteps();
  r.firmWorkTables = release::firm::workTables();
  r.firmSharedIndexes = release::firm::sharedIndexes();
  r.ntxPub = &release::program::NTX_PUB;
  r.win2win = &release::program::WIN2WIN;
  r.ksefTags = &release::firm::ksefTags;
  r.progress = &shell::licznikProgress();
  return r;
}

}  // namespace tav::app
