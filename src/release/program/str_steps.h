#pragma once
// The database-folder steps of release 26.01 (the rows of steps.cpp).
#include <span>
#include <string_view>

#include "engine/upgrade_context.h"

namespace tav::release::program {

void STR_26_01_001(engine::UpgradeContext& ctx);
void STR_26_01_003(engine::UpgradeContext& ctx);
void STR_26_01_005(engine::UpgradeContext& ctx);
void STR_26_01_006(engine::UpgradeContext& ctx);
void STR_26_01_007(engine::UpgradeContext& ctx);
void STR_26_01_008(engine::UpgradeContext& ctx);
void STR_26_01_015(engine::UpgradeContext& ctx);
void STR_26_01_027(engine::UpgradeContext& ctx);
void STR_26_01_030(engine::UpgradeContext& ctx);
void STR_26_01_032(engine::UpgradeContext& ctx);
void STR_26_01_038(engine::UpgradeContext& ctx);
void PUB_26_01_001(engine::UpgradeContext& ctx);

// Step 001's lists: the files it deletes from str\ and the files it copies there.
std::span<const std::string_view> obsoleteStrFiles001();
std::span<const std::string_view> copiedStrFiles001();

}  // namespace tav::release::program
