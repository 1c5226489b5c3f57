// The render-pipeline script over the null device: declarations and their defaults, the format
// constants, the property guard of the bound globals, argument and script errors, scene lists,
// the reload after a resize, the shadow and other globals, and the project's own scene_setup.lua
// at two back-buffer sizes.
#include "engine/systems/renderer/script/QeRendererSceneScript.h"

#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/script/QeScriptEnvironment.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "engine/systems/renderer/script/QeRendererScenePipeline.h"
#include "engine/systems/renderer/script/QeRendererScenePipelineDump.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

extern "C" {
#include <lua.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Device, scene manager, parameter system, script context and pipeline for one back-buffer
// size, reading scripts from a scratch folder.
class Stack {
public:
    // Members are initialised in declaration order, so storage finds its heap ready and disc takes
    // its path from a folder that is already set. The body then builds from the bottom up: the
    // mounted script folder, the device, the manager on that device, the script context on the
    // storage, and last the pipeline, whose description points to the script, the manager and the
    // parameter system.
    Stack(uint32_t width, uint32_t height)
        : objects("objects", 8u << 20), scripts("scripts", 16u << 20), storagePool("storage", 4u << 20),
          storage(&storagePool, false), folder(qetest::scratchDir("renderer_script")),
          disc(&storagePool, folder.c_str(), true)
    {
        std::filesystem::create_directories(folder + "/renderer_scripts");
        EXPECT_EQ(storage.mount("/", disc, true, false, &mount), QE_OK);
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        desc.width = width;
        desc.height = height;
        desc.aspectCorrection = 0;
        device = std::make_unique<QeGfxDX11>(objects, backend, desc);
        manager = std::make_unique<QeRnSceneManager>(objects, objects, *device, passes, 409600, 2048);
        parameters = std::make_unique<QeRnParameterSystem>(objects);
        EXPECT_EQ(script.construct(scripts, &storage), QE_OK);
        QeRendererScenePipelineDesc p;
        p.script = &script;
        p.sceneManager = manager.get();
        p.parameters = parameters.get();
        // load() writes a file of this name, so a test that puts in a pipeline of its own and
        // still calls load() has to keep the name.
        p.scriptName = "test.lua";
        pipeline = std::make_unique<QeRendererScenePipeline>(p);
    }
    // Tears down against the order of construction, because the pipeline's unload still needs the
    // manager and the parameter system, and the manager was built on the device. The live count is
    // read when all four are gone, so an object left behind in the heap fails the test that made
    // it. The pipeline is used without a null check: a test may replace it but has to leave one in
    // place.
    ~Stack()
    {
        pipeline->unload();
        pipeline.reset();
        parameters.reset();
        manager.reset();
        device.reset();
        EXPECT_EQ(objects.liveCount(), 0u);
        storage.unmount(mount);
    }

    // Truncating lets a later write of the same name replace the script, and binary mode keeps the
    // line ends as given.
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder + "/renderer_scripts/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    // Writes the text as test.lua and loads the pipeline.
    QEerrno load(const std::string& text)
    {
        write("test.lua", text);
        return pipeline->load();
    }
    // A global of the script's state as text ("nil" when absent).
    std::string global(const char* name)
    {
        lua_State* L = script.getEnvironment()->getState();
        lua_getglobal(L, name);
        // lua_tostring gives text for strings and numbers, so booleans are told apart on the next
        // line and whatever remains, a table for example, reads as "nil" too. The text is copied
        // before the pop, because Lua owns it and may free it once the value has left the stack.
        const char* text = lua_tostring(L, -1);
        std::string value = text != nullptr ? text : (lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : "nil");
        lua_pop(L, 1);
        return value;
    }
    std::vector<std::string> dump()
    {
        std::vector<std::string> lines;
        // The callback is a lambda without captures, which can serve as a plain function pointer,
        // so the vector travels as the context pointer passed last.
        qeRnDumpScenePipeline(*manager, parameters.get(), [](void* c, const char* line) {
            static_cast<std::vector<std::string>*>(c)->push_back(line);
        }, &lines);
        return lines;
    }
    // Names come in list order. An unknown list gives an empty vector, just as a list without
    // scenes would.
    std::vector<std::string> sceneNames(const char* list)
    {
        std::vector<std::string> names;
        const QeRnSceneList* l = manager->findSceneList(list);
        for (const QeRnScene* s = l != nullptr ? l->first : nullptr; s != nullptr; s = s->next)
            names.push_back(s->name.c_str());
        return names;
    }

    // The heaps stand first so that they are destroyed last, after the members that were given
    // them.
    qetest::QeTestHeap objects;
    qetest::QeTestHeap scripts;
    qetest::QeTestHeap storagePool;
    QeStorageManager storage;
    std::string folder;
    QeWin32MountDesc disc;
    QeStorageMount* mount = nullptr;
    // The device is handed the backend and the manager the pass table, so both are declared ahead
    // of them and outlive them.
    QeGfxNullBackend backend;
    QeRnPassTable passes;
    std::unique_ptr<QeGfxDX11> device;
    std::unique_ptr<QeRnSceneManager> manager;
    std::unique_ptr<QeRnParameterSystem> parameters;
    // The pipeline keeps working on this script context, so the context is declared before it.
    QeRendererSceneScript script;
    std::unique_ptr<QeRendererScenePipeline> pipeline;
};

} // namespace

TEST(QeRendererSceneScript, TargetsTakeKindAndCodeFromTheirFormatRow)
{
    Stack s(1280, 720);
    // The declarations pair each field with an odd input: a number as text, a mip count of zero,
    // text that is no number, a negative size and one beyond 32 bits. None of them is an error,
    // since the load has to return QE_OK.
    ASSERT_EQ(s.load("renderTarget:declare{name='depth', width=64, height=32, format=RenderTargetDepth.D24}\n"
                     "renderTarget:declare{name='plain', width='128', height=16}\n"
                     "renderTarget:declare{name='mips', mipCount=0}\n"
                     "renderTarget:declare{name='wide', format=RenderTarget2D.R32G32B32A32_FLOAT, mipCount=3}\n"
                     "renderTarget:declare{name='ms', format=MSAARenderTarget.R8G8B8A8, msaaLevel=4}\n"
                     "renderTarget:declare{name='text', width='lots'}\n"
                     "renderTarget:declare{name='negative', width=-5, height=1e12}\n"
                     "wideRow = RenderTarget2D.R32G32B32A32_FLOAT\n"),
              QE_OK);
    // Expected results: without a format a target is kind 1 with code 0x2000. The text '128'
    // counts as 128 while 'lots' leaves 0, a mip count of 0 is raised to 1, a width of -5 becomes
    // 0, and a height of 1e12 is held at 0xFFFFFFFF.
    const struct {
        const char* name;
        uint32_t kind, code, width, height, mips, msaa;
    } cases[] = {
        {"depth", 3, 0x3000, 64, 32, 1, 0},   {"plain", 1, 0x2000, 128, 16, 1, 0},
        {"mips", 1, 0x2000, 0, 0, 1, 0},      {"wide", 1, 0x2002, 0, 0, 3, 0},
        {"ms", 6, 0x4000, 0, 0, 1, 4},        {"text", 1, 0x2000, 0, 0, 1, 0},
        {"negative", 1, 0x2000, 0, 0xFFFFFFFFu, 1, 0},
    };
    for (const auto& c : cases) {
        const QeRnRenderTarget* t = s.manager->findRenderTarget(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->kind, c.kind) << c.name;
        EXPECT_EQ(t->format, c.code) << c.name;
        EXPECT_EQ(t->width, c.width) << c.name;
        EXPECT_EQ(t->height, c.height) << c.name;
        EXPECT_EQ(t->mipCount, c.mips) << c.name;
        EXPECT_EQ(t->msaaLevel, c.msaa) << c.name;
        EXPECT_EQ(t->depth, 1u) << c.name;
        EXPECT_EQ(t->scopeIndex, 0) << c.name;
    }
    // The script's format constants are row numbers, not codes: this one is row 4, while the
    // target declared with it stored the code 0x2002 of that row.
    EXPECT_EQ(s.global("wideRow"), "4");
    EXPECT_NE(s.manager->findRenderTarget("depth")->object, nullptr) << "made by the load";
    // The way back from code to row: 0x3000 is the depth format of row 19, a code without a row
    // gives -1, and 35 is the first row number past the table, the same number the next-but-one
    // test sees refused as a format.
    EXPECT_EQ(qeRnScriptFormatRowOf(0x3000), 19);
    EXPECT_EQ(qeRnScriptFormatRowOf(0x1234), -1);
    EXPECT_EQ(qeRnScriptFormatRow(35), nullptr);
}

TEST(QeRendererSceneScript, ShaderSymbolsAndScopesOfTargets)
{
    Stack s(1280, 720);
    // The scope and the symbol are each named twice, so the counts below show that a repeated name
    // adds nothing.
    ASSERT_EQ(s.load("scope:declare{name='player1'}\n"
                     "scope:declare{name='player1'}\n"
                     "renderTarget:declare{name='a', shaderSymbol='g_a', scope='player1'}\n"
                     "renderTarget:declare{name='b', shaderSymbol='g_a', scope='nobody'}\n"
                     "renderTarget:declare{name='c'}\n"),
              QE_OK);
    EXPECT_EQ(s.parameters->getScopeCount(), 2u) << "the default scope and player1 once";
    EXPECT_EQ(s.parameters->getSymbolCount(), 1u);
    EXPECT_TRUE(s.parameters->hasSymbol("g_a"));
    // Index 0 is the default scope, so the first scope declared by the script gets 1. A target
    // that names no scope falls back to 0, which differs from one naming an unknown scope, which
    // gets -1.
    EXPECT_EQ(s.manager->findRenderTarget("a")->scopeIndex, 1);
    EXPECT_STREQ(s.manager->findRenderTarget("a")->shaderSymbol.c_str(), "g_a");
    EXPECT_EQ(s.manager->findRenderTarget("b")->scopeIndex, -1) << "no such scope: published nowhere";
    EXPECT_EQ(s.manager->findRenderTarget("c")->scopeIndex, 0);
}

TEST(QeRendererSceneScript, BoundGlobalsRefuseUnknownPropertiesAndBadArguments)
{
    Stack s(1280, 720);
    // Each case runs protected and keeps the message.
    const struct {
        // Lua does not count the object of a colon call as an argument. With a dot the object
        // itself is therefore argument #1, as in the third and fourth cases, and with a colon the
        // table is, as in the list cases.
        const char* code;
        const char* message; // a part of the error text
    } cases[] = {
        {"renderTarget.foo = 1", "Property not found: foo"},
        {"scene.list = 1", "Property not found: list"},
        {"renderTarget.declare(nil, {})", "bad argument #1 to 'declare' (RnSnScRT expected"},
        {"renderTarget.declare(scene, {})", "bad argument #1 to 'declare' (RnSnScRT expected, got userdata"},
        {"renderTarget:declare(5)", "(table expected, got number)"},
        {"camera:declare()", "(table expected, got no value)"},
        {"scene:list{name='bad1', 5}", "bad argument #1 to 'list' (scene entries are tables)"},
        {"scene:list{name='bad2', {{name='x'}, 7}}", "(scene group elements are tables)"},
        {"renderTarget:declare{name='f', format=35}", "35"},
        {"renderTarget:declare{name='g', format=-1}", "-1"},
    };
    std::string text;
    // Wraps every case in pcall, so a failing one does not end the chunk and the load can still
    // return QE_OK. Case 0 becomes a line that stores either 'no error' or the message in the
    // global err0, which the loop below reads back.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        text += "local ok, e = pcall(function() " + std::string(cases[i].code) + " end)\nerr" + std::to_string(i) +
                " = ok and 'no error' or e\n";
    // Reading an unknown property is not an error but gives nil; the first case shows that writing
    // one is.
    text += "method = type(renderTarget.declare)\nmissing = renderTarget.nothing\n";
    ASSERT_EQ(s.load(text), QE_OK);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const std::string err = s.global(("err" + std::to_string(i)).c_str());
        // The messages also carry a script position, so a part is searched for rather than the
        // whole text compared.
        EXPECT_NE(err.find(cases[i].message), std::string::npos) << cases[i].code << ": " << err;
    }
    EXPECT_EQ(s.global("method"), "function");
    EXPECT_EQ(s.global("missing"), "nil");
    EXPECT_EQ(s.manager->findRenderTarget("f"), nullptr) << "a refused format makes nothing";
    // Scenes are made while the list is being read, so x exists by the time the 7 after it raises
    // the error, and nothing takes it back.
    EXPECT_EQ(s.sceneNames("bad2"), std::vector<std::string>{"x"}) << "scenes before the bad element stay";
}

TEST(QeRendererSceneScript, ScriptErrorsKeepWhatWasDeclared)
{
    Stack s(1280, 720);
    // The two kinds of failure have different codes: QE_EFAULT for text that does not compile,
    // QE_ENOEXEC for a chunk that raises an error while it runs. In the second case the statements
    // ahead of the error have taken effect.
    EXPECT_EQ(s.load("camera:declare{name='before'}\nthis is not lua"), QE_EFAULT);
    EXPECT_EQ(s.manager->findCamera("before"), nullptr) << "a chunk that does not compile runs nothing";
    // Even a failed load is followed by an unload, so the next load starts afresh.
    s.pipeline->unload();
    EXPECT_EQ(s.load("camera:declare{name='before'}\nerror('stop')\ncamera:declare{name='after'}"), QE_ENOEXEC);
    EXPECT_NE(s.manager->findCamera("before"), nullptr);
    EXPECT_EQ(s.manager->findCamera("after"), nullptr);
    EXPECT_TRUE(s.pipeline->isLoaded()) << "the load goes on";
    s.pipeline->unload();
    // Gives up the stack's pipeline before another one works on the same script context and scene
    // manager.
    s.pipeline = nullptr;
    QeRendererScenePipelineDesc p;
    p.script = &s.script;
    p.sceneManager = s.manager.get();
    p.scriptName = "missing.lua";
    QeRendererScenePipeline missing(p);
    EXPECT_EQ(missing.load(), QE_ENOENT);
    missing.unload();
    // Asked of the script context directly, since the length of the name is refused with a code of
    // its own and not as a missing file.
    EXPECT_EQ(s.script.load(std::string(300, 'x').c_str()), QE_ENAMETOOLONG);
    // The destructor of Stack calls unload on its pipeline, so a fresh one that was not loaded
    // takes the empty place.
    s.pipeline = std::make_unique<QeRendererScenePipeline>(p);
}

TEST(QeRendererSceneScript, SceneListsDeclareTheirScenesInOrder)
{
    Stack s(1280, 720);
    // A list element is either a scene or a group of scenes, and groups are flattened in place. In
    // 'g' the group yields d, then meets {{name='e'}}, which holds an array entry and ends the
    // group: e and f are dropped, but the list goes on with h.
    ASSERT_EQ(s.load("scene:list{name='x', {name='a'}, {{name='b'}, {name='c'}}}\n"
                     "scene:list{name='g', {{name='d'}, {{name='e'}}, {name='f'}}, {name='h'}}\n"
                     "scene:list{name='x', {name='again'}}\n"),
              QE_OK);
    EXPECT_EQ(s.sceneNames("x"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.sceneNames("g"), (std::vector<std::string>{"d", "h"})) << "an element with array entries ends its group";
    // The five are a, b, c, d and h; 'again' is missing because the list name x was already taken.
    EXPECT_EQ(s.manager->getSceneCount(), 5u) << "a taken list name declares nothing";
    const QeRnViewport* full = s.manager->findViewport("fullscreen");
    ASSERT_NE(full, nullptr) << "made by the first scene without a viewport";
    // Viewports are stored as fractions of the target, so 0, 0, 1, 1 covers any back-buffer size.
    EXPECT_EQ(full->left, 0.0f);
    EXPECT_EQ(full->top, 0.0f);
    EXPECT_EQ(full->width, 1.0f);
    EXPECT_EQ(full->height, 1.0f);
    const QeRnScene* a = s.manager->findSceneList("x")->first;
    EXPECT_EQ(a->viewport, full);
    EXPECT_EQ(a->camera, nullptr);
    // An id sets the bit one below it: id 3 is bit 2, the value 4. "main" and "depth" hold ids 1
    // and 2 from the start.
    EXPECT_EQ(a->sceneIdMask[0], 1u << 2) << "after main and depth, the first new name has id 3";
}

TEST(QeRendererSceneScript, SceneFieldsResolveNamesAndFlags)
{
    Stack s(1280, 720);
    // One scene sets nearly every field, the second names things that do not exist, and the third
    // turns off single clears. Together they show which names are created on demand and which stay
    // null.
    ASSERT_EQ(s.load("renderTarget:declare{name='c0', width=256, height=256}\n"
                     "renderTargetSet:declare{name='set', colour0='c0'}\n"
                     "globalSamplerContext:declare{name='s0'}\n"
                     "globalSamplerContext:declare{name='s1'}\n"
                     "globalSamplerContext:declare{name='s0'}\n"
                     "viewport:declare{name='half', left=0.5, top=0, right=1, bottom=1}\n"
                     "scope:declare{name='player1'}\n"
                     "scene:list{name='l',\n"
                     " {name='main', camera='cam', viewport='half', renderTargetSet='set', resolveTarget='c0',\n"
                     "  condition='cond', callback='post_process', techniques={'depth','t2','t3','t4','t5'},\n"
                     "  globalSamplerContext='s1', scopes={'player1'}, flags={'G_BUFFER','MAIN_SCENE','OTHER'},\n"
                     "  sortType='FrontToBack', scbSize=4096, userData=7, enableClearColour=false,\n"
                     "  enableClearStencil=false, enableEnd=false},\n"
                     " {name='second', viewport='unknown', renderTargetSet='noset', resolveTarget='nothing',\n"
                     "  camera='cam', poi='poi', technique='main', sortType='Sideways', enableClear=false},\n"
                     " {name='third', enableClearDepthStencil=false, enableClearColour2=false},\n"
                     "}\n"),
              QE_OK);
    const QeRnScene* main = s.manager->findSceneList("l")->first;
    ASSERT_NE(main, nullptr);
    const QeRnScene* second = main->next;
    const QeRnScene* third = second->next;
    // Cameras, conditions, callbacks and techniques come into being when a scene first names them.
    // Target sets and targets do not, as the second scene shows, because a name alone could not
    // say their size or format.
    EXPECT_EQ(main->camera, s.manager->findCamera("cam")) << "created when unknown";
    // Without a poi field the point of interest is the scene's own camera.
    EXPECT_EQ(main->poiCamera, main->camera);
    EXPECT_EQ(second->poiCamera, s.manager->findCamera("poi"));
    EXPECT_EQ(main->condition, s.manager->findCondition("cond"));
    EXPECT_EQ(main->callback, s.manager->findCallback("post_process"));
    EXPECT_EQ(main->targetSet, s.manager->findRenderTargetSet("set"));
    EXPECT_EQ(main->resolveTarget, s.manager->findRenderTarget("c0"));
    EXPECT_EQ(second->targetSet, nullptr) << "sets are not created";
    EXPECT_EQ(second->resolveTarget, nullptr) << "targets are not created";
    EXPECT_EQ(s.manager->findRenderTargetSet("noset"), nullptr);
    // An unknown viewport name falls back to the full-screen one instead of failing.
    EXPECT_EQ(second->viewport, s.manager->findViewport("fullscreen"));
    ASSERT_EQ(main->techniqueCount, 4u) << "at most four";
    // "main" and "depth" are built-in passes with the bits 0x1 and 0x2; a technique of any other
    // name, such as t2, has no bit.
    EXPECT_EQ(main->techniques[0]->passBit, 0x2u);
    EXPECT_EQ(main->techniques[1]->passBit, 0u);
    // The fifth name is not even looked up, so no technique is created for it.
    EXPECT_EQ(s.manager->findTechnique("t5"), nullptr);
    EXPECT_EQ(second->techniqueCount, 1u);
    EXPECT_EQ(second->techniques[0]->passBit, 0x1u);
    // s1 is the second sampler context declared; the repeated s0 after it does not shift the
    // number.
    EXPECT_EQ(main->samplerContext, 2u);
    // MAIN_SCENE is 0x1 and G_BUFFER is 0x2, and the unknown flag OTHER adds no bit.
    EXPECT_EQ(main->sceneTypeMask, 0x3u);
    // The scripts' sort names stand for numbers, FrontToBack for 2, and an unknown one like
    // 'Sideways' gives 0.
    EXPECT_EQ(main->sortType, 2u);
    EXPECT_EQ(second->sortType, 0u);
    EXPECT_EQ(main->drawCallBufferSize, 4096u);
    EXPECT_EQ(main->userData, 7u);
    EXPECT_EQ(main->sceneIdMask[0], 1u) << "\"main\" has id 1";
    // Pixel rectangle from the half viewport of a 256 x 256 set.
    EXPECT_EQ(main->pixelX, 128u);
    EXPECT_EQ(main->pixelWidth, 128u);
    EXPECT_FLOAT_EQ(main->aspect, 0.5f);

    // Clears are on unless switched off. In main, enableClearColour=false takes all four colours,
    // but depth stays because only stencil is named. In second, enableClear=false takes all six
    // clears and leaves begin and end alone. In third, enableClearColour2 counts from 0 and so
    // takes the third colour.
    const struct {
        const QeRnScene* scene;
        uint8_t flags[8]; // colour 0-3, depth, stencil, begin, end
    } clears[] = {
        {main, {0, 0, 0, 0, 1, 0, 1, 0}},
        {second, {0, 0, 0, 0, 0, 0, 1, 1}},
        {third, {1, 1, 0, 1, 0, 0, 1, 1}},
    };
    for (const auto& c : clears) {
        const uint8_t got[8] = {c.scene->clearColour[0], c.scene->clearColour[1], c.scene->clearColour[2],
                                c.scene->clearColour[3], c.scene->clearDepth,     c.scene->clearStencil,
                                c.scene->begin,          c.scene->end};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], c.flags[i]) << c.scene->name.c_str() << " flag " << i;
    }

    // Scope lists: player1's scene and the scenes asking for none share [default, player1].
    ASSERT_NE(main->scopeList, nullptr);
    EXPECT_EQ(second->scopeList, main->scopeList);
    EXPECT_EQ(s.parameters->getScopeListCount(), 1u);
}

TEST(QeRendererSceneScript, CamerasViewportsSetsAndPostProcesses)
{
    Stack s(1280, 720);
    // Each declaration gives more than is needed, or gives a name twice, so the checks show which
    // of two competing values wins.
    ASSERT_EQ(s.load("camera:declare{name='both', orthographic={left=-2, right=2, top=1, bottom=-1, near=1, far=9},\n"
                     " perspective={fov=200, near=-1, far=50}}\n"
                     "camera:declare{name='ortho', orthographic={left=-2, right=2, top=1, bottom=-1, near=1, far=9}}\n"
                     "camera:declare{name='ortho', perspective={fov=30}}\n"
                     "viewport:declare{name='sized', left=0.5, top=0, width=0.5, height=1, right=9, bottom=9}\n"
                     "viewport:declare{name='edges', left=0.25, top=0.5, right=0.75, bottom=1, width=0.5}\n"
                     "renderTarget:declare{name='a', width=256, height=256}\n"
                     "renderTarget:declare{name='b', width=512, height=128}\n"
                     "renderTarget:declare{name='d', width=16, height=16, format=RenderTargetDepth.D24}\n"
                     "renderTargetSet:declare{name='set', colour0='a', colour1='b', colour2='missing', depth='d',\n"
                     " restoreColour1=true, restoreDepth=1, clearColour=-1, clearDepth=0.5, clearStencil=3}\n"
                     "postProcess:declare{name='pp', description='bloom', mapping={source='scene', [1]='x', out=5}}\n"
                     "postProcess:declare{name='pp', description='other'}\n"),
              QE_OK);
    const QeRnSceneCamera* both = s.manager->findCamera("both");
    // The field of view is held to at most 175 degrees, so 200 becomes 175, and a negative near
    // plane is raised to 0.
    EXPECT_EQ(both->fov, 175.0f) << "perspective wins, clamped";
    EXPECT_EQ(both->nearClip, 0.0f);
    EXPECT_EQ(both->farClip, 50.0f);
    const QeRnSceneCamera* ortho = s.manager->findCamera("ortho");
    // A field of view of 0 marks an orthographic camera, so the 30 of the refused second
    // declaration would show here.
    EXPECT_EQ(ortho->fov, 0.0f) << "the second declaration of the name changes nothing";
    EXPECT_EQ(ortho->orthoRight, 2.0f);
    EXPECT_EQ(ortho->farClip, 9.0f);

    const QeRnViewport* sized = s.manager->findViewport("sized");
    // width and height win over right and bottom: with right=9 the edges would have given 8.5.
    EXPECT_EQ(sized->width, 0.5f);
    EXPECT_EQ(sized->height, 1.0f);
    const QeRnViewport* edges = s.manager->findViewport("edges");
    EXPECT_EQ(edges->left, 0.25f);
    EXPECT_EQ(edges->width, 0.5f);
    // No height is declared here, so it comes from the edges: bottom 1 minus top 0.5.
    EXPECT_EQ(edges->height, 0.5f);

    const QeRnRenderTargetSet* set = s.manager->findRenderTargetSet("set");
    // The set takes the larger value of each axis on its own: 256 x 256 and 512 x 128 give 512 x
    // 256, a size that neither target has.
    EXPECT_EQ(set->width, 512u);
    EXPECT_EQ(set->height, 256u);
    // A missing target leaves its slot null, and the set is made all the same.
    EXPECT_EQ(set->colour[2], nullptr);
    EXPECT_EQ(set->restoreColour[0], 0);
    EXPECT_EQ(set->restoreColour[1], 1);
    // The script gave the number 1 here and true for colour 1; both switch the restore on.
    EXPECT_EQ(set->restoreDepth, 1);
    // -1 wraps round to all bits set, unlike a target's width, where a negative number becomes 0.
    EXPECT_EQ(set->clearColour, 0xFFFFFFFFu);
    EXPECT_EQ(set->clearDepth, 0.5f);
    EXPECT_EQ(set->clearStencil, 3u);

    const QeRnPostProcess* pp = s.manager->findPostProcess("pp");
    ASSERT_NE(pp, nullptr);
    EXPECT_STREQ(pp->description.c_str(), "bloom") << "the first declaration stays";
    // The key 1 and the value 5 are numbers, yet their entries are counted along with the plain
    // text pair.
    ASSERT_EQ(pp->mappingCount, 3u);
    // Lua walks a table in no fixed order, so the pair is searched for instead of being expected
    // at an index.
    bool sawSource = false;
    for (uint32_t i = 0; i < pp->mappingCount; ++i)
        sawSource |= strcmp(pp->mappings[i].key, "source") == 0 && strcmp(pp->mappings[i].value, "scene") == 0;
    EXPECT_TRUE(sawSource);
    EXPECT_EQ(s.manager->namedCount(QeRnSceneManager::POST_PROCESSES), 1u);
}

TEST(QeRendererSceneScript, AResizeRunsTheScriptAgainInReloadMode)
{
    Stack s(1280, 720);
    // The sizes are worked out from backbuffer, so running the same text again at another size
    // gives other numbers. The last line counts the runs in a global, which tells a second run
    // from a mere rescaling.
    const char* text = "scope:declare{name='player1'}\n"
                       "renderTarget:declare{name='half', width=backbuffer.width/2, height=backbuffer.height/2}\n"
                       "renderTarget:declare{name='depth', width=backbuffer.width, height=backbuffer.height,\n"
                       " format=DepthStencilTarget.D24S8}\n"
                       "renderTargetSet:declare{name='set', colour0='half', depth='depth'}\n"
                       "camera:declare{name='camera0', perspective={fov=60, near=1, far=100}}\n"
                       "viewport:declare{name='left', left=0, top=0, width=backbuffer.width/2560, height=1}\n"
                       "postProcess:declare{name='pp', description='bloom'}\n"
                       "scene:list{name='msaa', {name='main', camera='camera0', renderTargetSet='set'}}\n"
                       "runs = (runs or 0) + 1\n";
    ASSERT_EQ(s.load(text), QE_OK);
    // This pointer is kept across the resize below, which holds only because a reload updates a
    // target in place instead of making a new one.
    QeRnRenderTarget* half = s.manager->findRenderTarget("half");
    ASSERT_NE(half->object, nullptr);
    EXPECT_EQ(half->width, 640u);
    const std::vector<std::string> before = s.dump();

    ASSERT_EQ(s.pipeline->resize(1920, 1080), QE_OK);
    EXPECT_EQ(s.global("runs"), "2") << "globals survive from one run to the next";
    EXPECT_TRUE(s.pipeline->getBindings().isReloadMode());
    EXPECT_EQ(s.manager->findRenderTarget("half"), half) << "updated in place";
    EXPECT_EQ(half->width, 960u);
    EXPECT_EQ(half->height, 540u);
    // It is not enough that the record changes: the device object behind it has to be made anew or
    // resized to 1920 / 2 = 960 as well.
    EXPECT_EQ(static_cast<QeGfxRenderTarget2DDX11*>(half->object)->getDesc().width, 960u) << "the object takes the size";
    EXPECT_EQ(s.manager->findRenderTarget("backbuffer")->width, 1920u);
    // The depth target now has the full 1920 and the colour target 960, and the set follows the
    // larger.
    EXPECT_EQ(s.manager->findRenderTargetSet("set")->width, 1920u);
    // 1920 / 2560 = 0.75, where the first run had 1280 / 2560 = 0.5, so viewports are updated too.
    EXPECT_EQ(s.manager->findViewport("left")->width, 0.75f);
    // In reload mode a declaration whose name exists makes no second object, so the counts, and
    // with them the number of dump lines, stay as they were.
    EXPECT_EQ(s.manager->namedCount(QeRnSceneManager::CAMERAS), 1u);
    EXPECT_EQ(s.manager->namedCount(QeRnSceneManager::POST_PROCESSES), 1u);
    EXPECT_EQ(s.manager->getSceneCount(), 1u);
    EXPECT_EQ(s.parameters->getScopeCount(), 2u);
    EXPECT_EQ(s.dump().size(), before.size());

    // A resize before the load is applied after it.
    s.pipeline->unload();
    // With nothing loaded, the resize just keeps the size; the script is not run, so 'half' is
    // still unknown until the load, which then gives 800 / 2 = 400.
    ASSERT_EQ(s.pipeline->resize(800, 600), QE_OK);
    EXPECT_EQ(s.manager->findRenderTarget("half"), nullptr);
    ASSERT_EQ(s.pipeline->load(), QE_OK);
    EXPECT_EQ(s.manager->findRenderTarget("half")->width, 400u);
    EXPECT_EQ(s.manager->findRenderTarget("backbuffer")->width, 800u);
}

TEST(QeRendererSceneScript, BackBufferPlatformAndShadowGlobals)
{
    Stack s(1024, 576);
    QeRnShadowSetup shadows;
    // Three slots cover the cases: map 0 has a format with a row, map 1 is not in use, and map 2
    // has a format without a row plus a pre-filter. Lua counts from 1, so the script sees them as
    // m[1], m[2] and m[3].
    shadows.maps[0].inUse = 1;
    shadows.maps[0].name.init("shadowMap0");
    shadows.maps[0].width = 2048;
    shadows.maps[0].format = 0x3000; // row 19
    shadows.maps[0].techniqueName.init("shadow");
    shadows.maps[2].inUse = 1;
    shadows.maps[2].format = 0x7777; // no row
    shadows.maps[2].preFilter.isPreFiltered = 1;
    shadows.maps[2].preFilter.width = 256;
    shadows.maps[2].preFilter.format = 0x2001;
    shadows.intermediates[1].name.init("inter");
    shadows.intermediates[1].format = 0x9999;
    shadows.cascadeCount = 2;
    shadows.usesShadowMask = 1;
    QeRendererScenePipelineDesc p;
    p.script = &s.script;
    p.sceneManager = s.manager.get();
    p.parameters = s.parameters.get();
    p.shadows = &shadows;
    p.scriptName = "globals.lua";
    // The shadow set-up reaches the script through the description, so a new pipeline is needed.
    // It reads globals.lua, which is why the test writes that file itself instead of calling
    // load() of the stack.
    s.pipeline = std::make_unique<QeRendererScenePipeline>(p);
    s.write("globals.lua",
            "w, h = backbuffer.width, backbuffer.height\n"
            "win, ps3 = platform.win, platform.ps3\n"
            "m = systemShadowMapTable\n"
            "first, hole, third = m[1].name, m[2], m[3].rtFormat\n"
            "firstRow, firstDepth, thirdDepth = m[1].rtFormat, m[1].isDepthFormatRT, m[3].isDepthFormatRT\n"
            "firstPre, thirdPre, thirdPreRow = m[1].preFilWidth, m[3].preFilWidth, m[3].preFilRtFormat\n"
            "inter = systemShadowPreFilterInterRtTable[2].rtFormat\n"
            "cascades = systemShadowSetupTable.numberOfCasades\n"
            "mask = systemShadowSetupTable.usesShadowMask\n"
            "postfix = systemShadowSetupTable.rtDepthTargetPostfix\n"
            "same = systemShadowSetupTable.shadowMapTable == m\n");
    ASSERT_EQ(s.pipeline->load(), QE_OK);
    // Formats arrive as row numbers, 0x3000 as 19 and 0x2001 as 3. A format without a row arrives
    // as a code instead: 12288 is 0x3000 for a map, and 8193 is 0x2001 for an intermediate. A slot
    // not in use is nil, and so is the pre-filter width of a map without a pre-filter.
    const struct {
        const char* global;
        const char* value;
    } cases[] = {
        {"w", "1024"},       {"h", "576"},          {"win", "true"},        {"ps3", "false"},
        {"first", "shadowMap0"}, {"hole", "nil"},   {"third", "12288"},     {"firstRow", "19"},
        {"firstDepth", "false"}, {"thirdDepth", "true"}, {"firstPre", "nil"}, {"thirdPre", "256"},
        {"thirdPreRow", "3"}, {"inter", "8193"},    {"cascades", "2"},      {"mask", "true"},
        {"postfix", "_depth"}, {"same", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.global(c.global), c.value) << c.global;

    // Without a set-up there are no shadow globals.
    QeScriptEnvironment* environment = s.script.getEnvironment();
    EXPECT_EQ(QeRendererSceneScript::publishShadowSetup(*environment, nullptr), QE_OK);
    EXPECT_EQ(QeRendererSceneScript::pushBackBufferSize(*environment, 7, 9), QE_OK);
    // 20 is the length of the chunk in characters; changing the text means changing the number.
    EXPECT_EQ(s.script.run("w = backbuffer.width", 20, "inline"), QE_OK);
    EXPECT_EQ(s.global("w"), "7");
}

TEST(QeRendererSceneScript, TheProjectScriptFollowsTheBackBuffer)
{
    const std::vector<uint8_t> bytes = qetest::readBytes(qetest::sourceDir() + "/data/renderer_scripts/scene_setup.lua");
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty());
    std::vector<std::string> dumps[2];
    // Both sizes are 16:9, and the script is run from scratch at each, with no reload involved.
    const uint32_t sizes[2][2] = {{1280, 720}, {1920, 1080}};
    for (int i = 0; i < 2; ++i) {
        Stack s(sizes[i][0], sizes[i][1]);
        ASSERT_EQ(s.load(text), QE_OK);
        dumps[i] = s.dump();
        // The names the game relies on.
        for (const char* list : {"msaa", "splith", "splitv", "split4", "fe"})
            EXPECT_NE(s.manager->findSceneList(list), nullptr) << list;
        for (const char* scope : {"player1", "player2", "player3", "player4"})
            EXPECT_NE(s.parameters->findScope(scope), nullptr) << scope;
        // The one-player list: the G-buffer scene and the light scene of camera0, then its main scene.
        const QeRnScene* gBuffer = s.manager->findSceneList("msaa")->first;
        ASSERT_NE(gBuffer, nullptr);
        EXPECT_EQ(gBuffer->sceneTypeMask, 2u) << "G_BUFFER";
        EXPECT_STREQ(gBuffer->techniques[0]->name.c_str(), "gbuffer");
        const QeRnScene* lights = gBuffer->next;
        ASSERT_NE(lights, nullptr);
        EXPECT_STREQ(lights->name.c_str(), "lights");
        EXPECT_STREQ(lights->techniques[0]->name.c_str(), "light");
        EXPECT_STREQ(lights->camera->name.c_str(), "camera0");
        const QeRnScene* main = lights->next;
        ASSERT_NE(main, nullptr);
        // Then the post-process scene "final", run by the "post_process" callback, the player's
        // screen effects over the finished picture (a view of their own: a camera no main scene
        // shares, drawing only "pfxScreen", shown to "PLAYER_1"), and the interface's three
        // scenes over the back buffer with the UI's camera, clearing nothing.
        ASSERT_NE(main->next, nullptr);
        EXPECT_STREQ(main->next->name.c_str(), "final");
        ASSERT_NE(main->next->callback, nullptr);
        EXPECT_STREQ(main->next->callback->name.c_str(), "post_process");
        const QeRnScene* screen = main->next->next;
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->name.c_str(), "PLAYER_1");
        ASSERT_EQ(screen->techniqueCount, 1u);
        EXPECT_STREQ(screen->techniques[0]->name.c_str(), "pfxScreen");
        ASSERT_NE(screen->camera, nullptr);
        EXPECT_STREQ(screen->camera->name.c_str(), "screenCamera0");
        // The script gives this scene no camera to borrow a point of interest from, so the two
        // pointers are equal.
        EXPECT_EQ(screen->poiCamera, screen->camera);
        EXPECT_STREQ(screen->targetSet->name.c_str(), "backbuffer");
        EXPECT_EQ(screen->sortType, 1u) << "BackToFront";
        EXPECT_EQ(screen->callback, nullptr);
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(screen->clearColour[c], 0u) << "keeps the post chain's picture";
        EXPECT_EQ(screen->clearDepth, 0u);
        EXPECT_EQ(screen->pixelWidth, sizes[i][0]);
        const QeRnScene* ui = screen->next;
        // Steps through the three scenes in drawing order. Scene and technique share one name, and
        // the null check after the loop proves that the interface comes last.
        for (const char* name : {"ui_3d", "ui_2d", "ui_osd"}) {
            ASSERT_NE(ui, nullptr) << name;
            EXPECT_STREQ(ui->name.c_str(), name);
            EXPECT_STREQ(ui->techniques[0]->name.c_str(), name);
            ASSERT_NE(ui->camera, nullptr);
            EXPECT_STREQ(ui->camera->name.c_str(), "uiOrthoCamera");
            EXPECT_EQ(ui->camera->fov, 0.0f) << "orthographic";
            EXPECT_STREQ(ui->targetSet->name.c_str(), "backbuffer");
            EXPECT_EQ(ui->sortType, 3u) << "UIBackToFront2d";
            EXPECT_EQ(ui->callback, nullptr);
            EXPECT_EQ(ui->pixelWidth, sizes[i][0]);
            ui = ui->next;
        }
        EXPECT_EQ(ui, nullptr);
        EXPECT_NE(s.manager->findPostProcess("final"), nullptr);
        EXPECT_STREQ(main->camera->name.c_str(), "camera0");
        EXPECT_EQ(main->sceneTypeMask, 1u) << "MAIN_SCENE";
        EXPECT_STREQ(main->techniques[0]->name.c_str(), "main");
        EXPECT_EQ(main->pixelWidth, sizes[i][0]);
        EXPECT_EQ(main->pixelHeight, sizes[i][1]);
        const QeRnRenderTargetSet* back = s.manager->findRenderTargetSet("backbuffer");
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->depth, nullptr);
        EXPECT_EQ(back->depth->kind, uint32_t(QE_RN_TARGET_DEPTH_STENCIL));
        EXPECT_EQ(back->depth->width, sizes[i][0]);
        EXPECT_NE(back->setupObject, nullptr);
        // 4 players * 5 scenes + 3 for the interface = 23.
        EXPECT_EQ(s.sceneNames("split4").size(), 23u)
            << "each of four players' G-buffer, light, main, post-process and screen-effect scenes, and the UI's three";
        const std::vector<std::string> split = s.sceneNames("split4");
        // The last seven names are the four players' screen effects and the three interface
        // scenes, so the range from end - 7 to end - 3 holds the four.
        EXPECT_EQ(std::vector<std::string>(split.end() - 7, split.end() - 3),
                  (std::vector<std::string>{"PLAYER_1", "PLAYER_2", "PLAYER_3", "PLAYER_4"}))
            << "after every post chain, one per player's view";
        // Without the interface's three, eight scenes are left, two for each of the four views.
        EXPECT_EQ(s.sceneNames("fe").size(), 11u)
            << "the front end's four kart views take no light or screen-effect scenes, each its own post-process scene";
    }
    ASSERT_EQ(dumps[0].size(), dumps[1].size());
    for (size_t i = 0; i < dumps[0].size(); ++i) {
        // The same object on each line: the texts agree up to the first size.
        const std::string& a = dumps[0][i];
        const std::string& b = dumps[1][i];
        // Finds the end of the second word, past any indent: for "  scene main camera=..." that is
        // position 12, so "  scene main" is compared. A line with no further space gives npos, and
        // then the whole line is compared, so sizes may differ only after the name.
        const size_t nameEnd = a.find(' ', a.find_first_not_of(' ', a.find(' ', a.find_first_not_of(' ')) + 1));
        EXPECT_EQ(a.substr(0, nameEnd), b.substr(0, nameEnd));
    }
}

TEST(QeRendererSceneScript, TheDumpToolListsTheBuiltScriptAtTheSizeAsked)
{
    // The second player's half of a vertical split starts at half the width, 640 or 960. Its
    // aspect is the same at both sizes, 640 / 720 = 960 / 1080 = 0.888889, so the pixel rectangle
    // is what shows that the size asked for was used.
    const struct {
        const char* size;
        const char* lines[3]; // line starts
    } cases[] = {
        {"1280x720",
         {"target backbuffer_depth kind=5 size=1280x720", "set backbuffer size=1280x720",
          "  scene main camera=camera1 viewport=splitv_p2 set=sceneColour resolve=- techniques=main types=0x1 pixels=(640,0,640,720) aspect=0.888889"}},
        {"1920x1080",
         {"target backbuffer_depth kind=5 size=1920x1080", "set backbuffer size=1920x1080",
          "  scene main camera=camera1 viewport=splitv_p2 set=sceneColour resolve=- techniques=main types=0x1 pixels=(960,0,960,1080) aspect=0.888889"}},
    };
    for (const auto& c : cases) {
        std::string output;
        const std::string command = qetest::toolPath("qe_pipeline_dump") + " --backbuffer " + c.size;
        ASSERT_EQ(qetest::runCommand(command, &output), 0) << command;
        // The line feed in front ties the match to the start of a line; without it the text could
        // also be found in the middle of one.
        for (const char* line : c.lines)
            EXPECT_NE(output.find("\n" + std::string(line)), std::string::npos) << c.size << ": " << line;
    }
    std::string output;
    // A malformed size ends the tool with status 2, apart from the 1 of a failed script run in the
    // next test.
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("qe_pipeline_dump") + " --backbuffer 12by7 2>/dev/null", &output), 2);
}

// A script caught in a loop is stopped at the tool's time limit and the run fails.
TEST(QePipelineDump, AScriptThatNeverEndsIsStoppedAtTheTimeLimit)
{
    const std::string data = qetest::scratchDir("pipeline_dump_endless");
    std::filesystem::create_directories(data + "/renderer_scripts");
    const char script[] = "while true do end\n";
    // The size leaves out the terminating zero, which is no part of the Lua text.
    qetest::writeFile(data + "/renderer_scripts/endless.lua", script, sizeof(script) - 1);
    std::string output;
    // The limit is set for this one command through its environment. The error text goes to the
    // error stream, so 2>&1 is needed to bring it into the output searched below.
    const std::string command = "QE_PIPELINE_DUMP_TIME_LIMIT=1 " + qetest::toolPath("qe_pipeline_dump") + " --data " +
                                data + " --script endless.lua 2>&1";
    EXPECT_EQ(qetest::runCommand(command, &output), 1) << output;
    EXPECT_NE(output.find("endless.lua: error"), std::string::npos) << output;
}

// The project's script with the set-up's spot map and cascade: each player's main scene is
// preceded by its two shadow scenes, in the set-up's order, with shadow cameras of its own (a
// cascade's digit is the point of interest of the player's kart); the front end draws none.
TEST(QeRendererSceneScript, TheProjectScriptDrawsEveryPlayersShadowScenes)
{
    const std::vector<uint8_t> bytes = qetest::readBytes(qetest::sourceDir() + "/data/renderer_scripts/scene_setup.lua");
    Stack s(1280, 720);
    QeRnShadowSetup shadows;
    const char* const names[2] = {"shadowSpot0", "shadowCascade0"};
    // Slot 0 is the spot map and slot 1 the cascade. The script draws them in slot order, which is
    // the order expected at the head of each view below.
    for (uint32_t i = 0; i < 2; ++i) {
        shadows.maps[i].inUse = 1;
        shadows.maps[i].name.init(names[i]);
        shadows.maps[i].width = shadows.maps[i].height = 1024;
        shadows.maps[i].format = 0x1003003; // readable 24-bit depth
        shadows.maps[i].isDepthFormat = 1;
        shadows.maps[i].techniqueName.init("shadow");
    }
    shadows.cascadeCount = 1;
    QeRendererScenePipelineDesc p;
    p.script = &s.script;
    p.sceneManager = s.manager.get();
    p.parameters = s.parameters.get();
    p.shadows = &shadows;
    // The name has to be test.lua, since load() of the stack writes the project's script under
    // that name and then loads whatever pipeline is in place.
    p.scriptName = "test.lua";
    s.pipeline = std::make_unique<QeRendererScenePipeline>(p);
    ASSERT_EQ(s.load(std::string(bytes.begin(), bytes.end())), QE_OK);

    auto cameras = [&](const char* list) {
        std::vector<std::string> names;
        const QeRnSceneList* l = s.manager->findSceneList(list);
        // Scenes without a camera, here the post-process ones, are kept as "-" so that positions
        // and counts stay those of the list.
        for (const QeRnScene* scene = l != nullptr ? l->first : nullptr; scene != nullptr; scene = scene->next)
            names.push_back(scene->camera != nullptr ? scene->camera->name.c_str() : "-");
        return names;
    };
    // In order: spot shadow, cascade shadow, G-buffer, lights, main, the post-process scene
    // without a camera, the screen effects and the interface's three, ten in all.
    const std::vector<std::string> msaa = {"shadowCameraSpot0", "shadowCamera0", "camera0",       "camera0",
                                           "camera0",           "-",             "screenCamera0", "uiOrthoCamera",
                                           "uiOrthoCamera",     "uiOrthoCamera"};
    EXPECT_EQ(cameras("msaa"), msaa);
    // Five scenes for each of two views, then two post-process scenes, two of screen effects and
    // three for the interface make 17. The second view's shadow cameras have names of their own
    // with the suffix _p2, so the views do not share one.
    const std::vector<std::string> splith = {"shadowCameraSpot0", "shadowCamera0",    "camera0", "camera0", "camera0",
                                             "shadowCameraSpot0_p2", "shadowCamera1_p2", "camera1", "camera1", "camera1",
                                             "-", "-", "screenCamera0", "screenCamera1", "uiOrthoCamera", "uiOrthoCamera",
                                             "uiOrthoCamera"};
    EXPECT_EQ(cameras("splith"), splith)
        << "each view's final scene after the scenes it draws, then each view's screen effects, then the UI's";
    // 4 * 5 scenes drawn per view + 4 * 2 final and screen-effect scenes + 3 for the interface =
    // 31.
    EXPECT_EQ(cameras("split4").size(), 31u)
        << "four players' two shadow, G-buffer, light and main scenes, each player's final and screen-effect "
           "scenes and the UI's three";
    // Each view starts with five scenes, so the fourth begins at index 15 with its spot shadow and
    // has the cascade at 16. The digit counts players from 0 and the suffix from 1.
    EXPECT_EQ(cameras("split4")[16], "shadowCamera3_p4");
    // The same count as without a shadow set-up.
    EXPECT_EQ(cameras("fe").size(), 11u);
    // The cascade follows the spot map. It is drawn through its own shadow camera, but its point
    // of interest is the player's camera.
    const QeRnScene* cascade = s.manager->findSceneList("splith")->first->next;
    ASSERT_NE(cascade, nullptr);
    EXPECT_STREQ(cascade->poiCamera->name.c_str(), "camera0");
    EXPECT_STREQ(cascade->targetSet->name.c_str(), "shadowCascade0_rtSet");
}

// The project's script with a pre-filtered cascade and the shadow mask: the map's full-size colour
// target, its blurred quarter-size target under the map's symbol, the pair of intermediates, the
// mask target under the mask's symbol, and the scenes of the two shadow callbacks in the
// one-player list: the pre-filter after the shadow scene, the mask between the G-buffer and the
// main scene.
TEST(QeRendererSceneScript, TheProjectScriptDeclaresThePreFilterAndTheMask)
{
    const std::vector<uint8_t> bytes = qetest::readBytes(qetest::sourceDir() + "/data/renderer_scripts/scene_setup.lua");
    Stack s(1280, 720);
    QeRnShadowSetup shadows;
    QeRnShadowMapSetup& map = shadows.maps[0];
    map.inUse = 1;
    map.name.init("shadowCascade0");
    // The map is drawn at 1024 and filtered at 256, a quarter of each side, so the widths checked
    // below tell the two targets apart.
    map.width = map.height = 1024;
    map.format = 0x40002005; // two 32-bit floats
    // isDepthFormat is left alone for this map, unlike in the test before, and the script declares
    // a colour target for it with the ending _col.
    map.techniqueName.init("shadowLinLinSqr");
    map.preFilter.isPreFiltered = 1;
    map.preFilter.symbolName.init("s_shadowCascade0");
    map.preFilter.format = map.format;
    map.preFilter.width = map.preFilter.height = 256;
    map.preFilter.mode = 1;
    for (uint32_t i = 0; i < 2; ++i) {
        shadows.intermediates[i].name.init(i == 0 ? "shadowInterm1" : "shadowInterm2");
        shadows.intermediates[i].format = map.format;
        shadows.intermediates[i].width = shadows.intermediates[i].height = 256;
    }
    shadows.cascadeCount = 1;
    shadows.anyPreFilter = 1;
    shadows.usesShadowMask = 1;
    shadows.shadowMaskName.init("shadowMask");
    shadows.shadowMaskSymbolName.init("s_shadowMask");
    QeRendererScenePipelineDesc p;
    p.script = &s.script;
    p.sceneManager = s.manager.get();
    p.parameters = s.parameters.get();
    p.shadows = &shadows;
    p.scriptName = "test.lua";
    s.pipeline = std::make_unique<QeRendererScenePipeline>(p);
    ASSERT_EQ(s.load(std::string(bytes.begin(), bytes.end())), QE_OK);

    struct Declared {
        const char* name;
        uint32_t width;
        const char* symbol;
    };
    // The map's symbol belongs to the filtered target, so shaders read the blurred picture; the
    // full-size target and the intermediates have none. The mask is as wide as the back buffer,
    // 1280.
    const Declared targets[] = {{"shadowCascade0_col", 1024, ""},     {"shadowCascade0_preFil", 256, "s_shadowCascade0"},
                                {"shadowInterm1_preFil", 256, ""},    {"shadowInterm2_preFil", 256, ""},
                                {"shadowMask", 1280, "s_shadowMask"}};
    for (const Declared& d : targets) {
        const QeRnRenderTarget* t = s.manager->findRenderTarget(d.name);
        ASSERT_NE(t, nullptr) << d.name;
        EXPECT_EQ(t->width, d.width) << d.name;
        EXPECT_STREQ(t->shaderSymbol.c_str(), d.symbol) << d.name;
    }
    for (const char* set : {"shadowCascade0_rtSet", "shadowCascade0_preFil_rtSet", "shadowInterm1_preFil_rtSet",
                            "shadowInterm2_preFil_rtSet", "shadowMask"})
        EXPECT_NE(s.manager->findRenderTargetSet(set), nullptr) << set;

    std::vector<std::string> scenes;
    // A scene with a callback is listed under the callback's name, because that is what tells the
    // pre-filter, mask and post-process scenes from the drawing ones.
    for (const QeRnScene* scene = s.manager->findSceneList("msaa")->first; scene != nullptr; scene = scene->next)
        scenes.push_back(scene->callback != nullptr ? scene->callback->name.c_str() : scene->name.c_str());
    // The first "main" is the shadow scene, the second the G-buffer and the third the main scene;
    // they share a name and are told apart by their place.
    const std::vector<std::string> msaa = {"main", "PreFilterShadowMaps", "main",  "lights", "GenerateShadowMask",
                                           "main", "post_process",        "PLAYER_1", "ui_3d", "ui_2d",  "ui_osd"};
    EXPECT_EQ(scenes, msaa);
    // Four steps from the first scene lead to index 4, the mask scene in the list above.
    const QeRnScene* mask = s.manager->findSceneList("msaa")->first->next->next->next->next;
    EXPECT_STREQ(mask->camera->name.c_str(), "camera0");
    EXPECT_STREQ(mask->targetSet->name.c_str(), "shadowMask");
    const QeRnSceneList* splith = s.manager->findSceneList("splith");
    uint32_t masks = 0;
    // Adds 1 for every scene with the mask callback; scenes without a callback are skipped before
    // the name is read.
    for (const QeRnScene* scene = splith->first; scene != nullptr; scene = scene->next)
        masks += scene->callback != nullptr && strcmp(scene->callback->name.c_str(), "GenerateShadowMask") == 0;
    EXPECT_EQ(masks, 0u) << "split-screen lists draw no mask";
}
