// The pipeline listing: one line per declared object.
#include "engine/systems/renderer/script/QeRendererScenePipelineDump.h"

#include "base/core/containers/QeArray.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"

#include <cstring>

namespace qevo {

namespace {

// Walks the scene manager's named records kind by kind, formats each as one line of text and hands
// it to the caller's function. Targets, sets, cameras and viewports come first, then scopes,
// post-processes and the scene lists, each list followed by its scenes. References between records
// are printed as names, with "-" for a missing one, so a line can be matched with the line of the
// object it refers to. Nothing is changed in the manager or the parameter system.
const char* nameOf(const QeRnRenderTarget* t) { return t != nullptr ? t->name.c_str() : "-"; }

// The name under which `record` is filed among `kind`, "-" when absent.
const char* recordName(const QeRnSceneManager& m, uint32_t kind, const void* record)
{
    // Linear search by address, not by name. The null test sits in the loop condition, so a null
    // record falls straight through to "-".
    for (uint32_t i = 0; record != nullptr && i < m.namedCount(kind); ++i)
        if (m.namedAt(kind, i) == record)
            return m.namedNameAt(kind, i);
    return "-";
}

void dumpScene(const QeRnSceneManager& m, const QeRnScene& s, char* line, uint32_t size)
{
    char techniques[160] = "";
    for (uint32_t i = 0; i < s.techniqueCount; ++i) {
        // The separator goes before each name but the first: techniques A and B give "A,B" with no
        // trailing comma.
        qeStringAppend(techniques, i == 0 ? "" : ",", sizeof(techniques));
        qeStringAppend(techniques, s.techniques[i]->name.c_str(), sizeof(techniques));
    }
    char scopes[160] = "";
    // A scene without a scope list has null here; the loop condition tests it before reading
    // entries.
    const QeRnScopeList* list = static_cast<const QeRnScopeList*>(s.scopeList);
    for (uint32_t i = 0; list != nullptr && i < list->entries->size(); ++i) {
        qeStringAppend(scopes, i == 0 ? "" : ",", sizeof(scopes));
        qeStringAppend(scopes, (*list->entries)[i]->name, sizeof(scopes));
    }
    // Camera, viewport and target set are looked up in the manager's tables, while the resolve
    // target carries its own name. An empty technique or scope text is printed as "-", so each key
    // keeps a value.
    qeStringFormat(line, size,
                   "  scene %s camera=%s viewport=%s set=%s resolve=%s techniques=%s types=0x%x pixels=(%u,%u,%u,%u) "
                   "aspect=%.6g scopes=%s",
                   s.name.c_str(), recordName(m, QeRnSceneManager::CAMERAS, s.camera),
                   recordName(m, QeRnSceneManager::VIEWPORTS, s.viewport),
                   recordName(m, QeRnSceneManager::TARGET_SETS, s.targetSet), nameOf(s.resolveTarget),
                   techniques[0] != '\0' ? techniques : "-", s.sceneTypeMask, s.pixelX, s.pixelY, s.pixelWidth,
                   s.pixelHeight, s.aspect, scopes[0] != '\0' ? scopes : "-");
}

} // namespace

// One buffer serves each line in turn, so out must use or copy the text before it returns; the
// next line overwrites it.
void qeRnDumpScenePipeline(const QeRnSceneManager& m, const QeRnParameterSystem* parameters, QeRnDumpLine out,
                           void* context)
{
    char line[512];
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::RENDER_TARGETS); ++i) {
        const QeRnRenderTarget& t = *static_cast<const QeRnRenderTarget*>(m.namedAt(QeRnSceneManager::RENDER_TARGETS, i));
        qeStringFormat(line, sizeof(line), "target %s kind=%u size=%ux%u mips=%u msaa=%u format=0x%x symbol=%s scope=%d",
                       t.name.c_str(), t.kind, t.width, t.height, t.mipCount, t.msaaLevel, t.format,
                       t.shaderSymbol.c_str()[0] != '\0' ? t.shaderSymbol.c_str() : "-", static_cast<int>(t.scopeIndex));
        out(context, line);
    }
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::TARGET_SETS); ++i) {
        const QeRnRenderTargetSet& s = *static_cast<const QeRnRenderTargetSet*>(m.namedAt(QeRnSceneManager::TARGET_SETS, i));
        // The four colour slots are printed by position, with "-" for an empty one: only slots 0
        // and 2 filled gives "a,-,b,-".
        qeStringFormat(line, sizeof(line), "set %s size=%ux%u colour=%s,%s,%s,%s depth=%s clear=0x%08x", s.name.c_str(),
                       s.width, s.height, nameOf(s.colour[0]), nameOf(s.colour[1]), nameOf(s.colour[2]),
                       nameOf(s.colour[3]), nameOf(s.depth), s.clearColour);
        out(context, line);
    }
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::CAMERAS); ++i) {
        const QeRnSceneCamera& c = *static_cast<const QeRnSceneCamera*>(m.namedAt(QeRnSceneManager::CAMERAS, i));
        // A field of view of exactly 0 marks an orthographic camera, described by its four edges;
        // other values select the perspective form.
        if (c.fov != 0.0f)
            qeStringFormat(line, sizeof(line), "camera %s perspective fov=%g near=%g far=%g pixelAspect=%g", c.name.c_str(),
                           c.fov, c.nearClip, c.farClip, c.pixelAspect);
        else
            qeStringFormat(line, sizeof(line), "camera %s orthographic left=%g top=%g right=%g bottom=%g near=%g far=%g",
                           c.name.c_str(), c.orthoLeft, c.orthoTop, c.orthoRight, c.orthoBottom, c.nearClip, c.farClip);
        out(context, line);
    }
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::VIEWPORTS); ++i) {
        const QeRnViewport& v = *static_cast<const QeRnViewport*>(m.namedAt(QeRnSceneManager::VIEWPORTS, i));
        // The name comes from the manager's table under the same index, so it is the one
        // recordName prints for a scene's viewport.
        qeStringFormat(line, sizeof(line), "viewport %s (%g, %g, %g, %g)", m.namedNameAt(QeRnSceneManager::VIEWPORTS, i),
                       v.left, v.top, v.width, v.height);
        out(context, line);
    }
    // Scopes belong to the parameter system, not the manager; the number printed is their index
    // there.
    for (uint32_t i = 0; parameters != nullptr && i < parameters->getScopeCount(); ++i) {
        qeStringFormat(line, sizeof(line), "scope %u %s", i, parameters->getScopeAt(i)->name);
        out(context, line);
    }
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::POST_PROCESSES); ++i) {
        const QeRnPostProcess& p = *static_cast<const QeRnPostProcess*>(m.namedAt(QeRnSceneManager::POST_PROCESSES, i));
        qeStringFormat(line, sizeof(line), "postprocess %s description=%s mappings=%u", p.name.c_str(),
                       p.description.c_str(), p.mappingCount);
        out(context, line);
    }
    for (uint32_t i = 0; i < m.namedCount(QeRnSceneManager::SCENE_LISTS); ++i) {
        const QeRnSceneList& l = *static_cast<const QeRnSceneList*>(m.namedAt(QeRnSceneManager::SCENE_LISTS, i));
        qeStringFormat(line, sizeof(line), "list %s", l.name.c_str());
        out(context, line);
        // Scenes hang on the list through next and follow the list's own line. dumpScene indents
        // them by two spaces, which shows where they belong.
        for (const QeRnScene* s = l.first; s != nullptr; s = s->next) {
            dumpScene(m, *s, line, sizeof(line));
            out(context, line);
        }
    }
}

} // namespace qevo
