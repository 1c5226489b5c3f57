/*
 * Looks each UI name up in the renderer's tables and adds it when missing, so even these const
 * lookups can grow a table.
 */
#include "engine/systems/services/QeUIRendererNames.h"

#include "renderer/scene/pipeline/QeRnPassTable.h"

namespace qevo {

uint32_t QeUIRendererNames::findStage(const char* name) const { return passes.findOrAddStage(name); }

uint32_t QeUIRendererNames::findPass(const char* name) const { return passes.findOrAddPass(name); }

uint32_t QeUIRendererNames::findScene(const char* name) const { return scenes.findOrAdd(name); }

} // namespace qevo
