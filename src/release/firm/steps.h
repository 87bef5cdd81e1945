#pragma once
// The firm conversion steps of release 26.01 and their table, in ascending version order.
// Each step takes the firm's context, repeats its version guard, stamps the firm as its last
// action and returns true; it raises tav::RuntimeError on failure (framework.h).
#include <span>

#include "engine/release.h"
#include "engine/upgrade_context.h"

namespace tav::release::firm {

// The rows: version, name, the firm tables whose files the step changes (the firm's
// wersja.dbf included), function.
std::span<const engine::FirmStep> firmSteps();

// The tables that the steps build in their work folder: the JPK tables of step 003.
std::span<const std::string_view> workTables();

// The shared tables that the steps read through an index: str\euro by date (step 007).
std::span<const engine::SharedIndex> sharedIndexes();

bool I_26_01_001(engine::FirmContext& ctx);
bool I_26_01_003(engine::FirmContext& ctx);
bool I_26_01_005(engine::FirmContext& ctx);
bool I_26_01_006(engine::FirmContext& ctx);
bool I_26_01_007(engine::FirmContext& ctx);
bool I_26_01_012(engine::FirmContext& ctx);
bool I_26_01_013(engine::FirmContext& ctx);
bool I_26_01_015(engine::FirmContext& ctx);
bool I_26_01_016(engine::FirmContext& ctx);
bool I_26_01_017(engine::FirmContext& ctx);
bool I_26_01_018(engine::FirmContext& ctx);
bool I_26_01_023(engine::FirmContext& ctx);
bool I_26_01_024(engine::FirmContext& ctx);
bool I_26_01_025(engine::FirmContext& ctx);
bool I_26_01_027(engine::FirmContext& ctx);
bool I_26_01_029(engine::FirmContext& ctx);
bool I_26_01_030(engine::FirmContext& ctx);
bool I_26_01_033(engine::FirmContext& ctx);
bool I_26_01_034(engine::FirmContext& ctx);
bool I_26_01_037(engine::FirmContext& ctx);
bool I_26_01_038(engine::FirmContext& ctx);
bool I_26_01_040(engine::FirmContext& ctx);

}  // namespace tav::release::firm
