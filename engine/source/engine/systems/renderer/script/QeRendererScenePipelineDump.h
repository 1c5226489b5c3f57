// A text listing of the pipeline a script declared: every render target, target set, camera,
// viewport, scope, post-process and scene list with its scenes, one line each, in declaration
// order. For the pipeline dump tool and tests.
#pragma once

namespace qevo {

class QeRnParameterSystem;
class QeRnSceneManager;

typedef void (*QeRnDumpLine)(void* context, const char* line);

// parameters may be null (no scopes listed).
void qeRnDumpScenePipeline(const QeRnSceneManager& manager, const QeRnParameterSystem* parameters, QeRnDumpLine line,
                           void* context);

} // namespace qevo
