// The game render module: look-ups and the three lighting display commands.
#include "gameplay/GameRenderModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/GameModule.h"
#include "gameplay/view/RaceViewSystem.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"

namespace game {

using namespace qevo;

// Adds to the shared module life cycle a single race view system and three console commands that
// switch the renderer's lighting display. resolveDependencies must come first, because the view
// takes the game module as its owner and the commands reach the debug parameters through the
// renderer found there. Each command carries this module's pointer as its context, from
// createSystems until shutdown or the destructor withdraws it.
const QeObjectTypeInfo GameRenderModule::typeInfo("GameRenderModule", "GameRenderModule", &GameModuleBase::typeInfo);

namespace {

// The context is the pointer createSystems registered, so it must be a GameRenderModule. The
// command reports QE_OK even when there is no renderer or option to change.
QEerrno chooseFor(void* context, const char* value)
{
    QeRendererModule* renderer = static_cast<GameRenderModule*>(context)->getRendererModule();
    GameRenderModule::chooseDisplay(renderer != nullptr ? renderer->getDebugParameters() : nullptr, value);
    return QE_OK;
}

QEerrno displayDiffuse(const QeConsoleArgList&, void* context)
{
    return chooseFor(context, "diffuselight");
}

QEerrno displayAmbient(const QeConsoleArgList&, void* context)
{
    return chooseFor(context, "ambientlight");
}

QEerrno displayAll(const QeConsoleArgList&, void* context)
{
    return chooseFor(context, "all");
}

struct DisplayCommand {
    const char* name;
    const char* help;
    QeConsoleCommandHandler handler;
};

const DisplayCommand s_commands[] = {
    {"dvd", "Displays diffuse lighting.", &displayDiffuse},
    {"dva", "Displays ambient lighting.", &displayAmbient},
    {"dvall", "Displays all lighting (this is the default).", &displayAll},
};

} // namespace

const QeObjectTypeInfo* GameRenderModule::getTypeInfo() const
{
    return &typeInfo;
}

GameRenderModule::~GameRenderModule()
{
    // Repeats the step in shutdown for a module destroyed without one; otherwise the console would
    // keep handlers pointing at a dead object.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

QEerrno GameRenderModule::resolveDependencies(QeModuleSystem& system)
{
    const QEerrno err = GameModuleBase::resolveDependencies(system);
    if (err != QE_OK)
        return err;
    // The lookup checks the type, which is what makes the downcast valid.
    gameModule = static_cast<GameModule*>(qeFindModuleOfType(&system, "GameModule", GameModule::typeInfo));
    renderer = static_cast<QeRendererModule*>(qeFindModuleOfType(&system, "RendererModule", QeRendererModule::typeInfo));
    if (gameModule == nullptr)
        return qeGameModuleMissing("GameModule");
    return renderer != nullptr ? QE_OK : qeGameModuleMissing("RendererModule");
}

void GameRenderModule::chooseDisplay(QeRnDebugParameters* parameters, const char* value)
{
    if (parameters != nullptr && parameters->findOption("display") != nullptr)
        parameters->setEnumValue("display", value);
}

QEerrno GameRenderModule::createSystems()
{
    // Without a console (or with a full one) the game runs without the commands.
    for (const DisplayCommand& command : s_commands)
        QeDebugConsole::registerCommand(command.name, command.help, "", command.handler, this);
    RaceViewSystem* view = qeNewFromPool<RaceViewSystem>(pool);
    // The owner is set before addSystem, which may destroy the view, and before the base
    // initialise starts it. A null view is passed on as well, and addSystem turns it into
    // QE_ENOMEM.
    if (view != nullptr)
        view->owner = gameModule;
    return addSystem(view);
}

QEerrno GameRenderModule::shutdown()
{
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    return GameModuleBase::shutdown();
}

} // namespace game
