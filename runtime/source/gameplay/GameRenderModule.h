// The game's second module ("GameRenderModule"): one system, the race view (RaceViewSystem),
// whose owner is the game module; it resolves the game module and the renderer module and adds
// the console commands "dvd", "dva" and "dvall", which choose a value of the renderer's debug
// view option "display".
#pragma once
#include "gameplay/GameModuleBase.h"

namespace qevo {
class QeRendererModule;
class QeRnDebugParameters;
} // namespace qevo

namespace game {

class GameModule;

class GameRenderModule : public GameModuleBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameRenderModule", parent GameModuleBase
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    ~GameRenderModule() override;

    // The base list, then "GameModule" and "RendererModule": 22 (recorded) when one is missing.
    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override;
    qevo::QEerrno shutdown() override; // drops the commands, then the base step

    // Sets "display" to `value` when the renderer has debug parameters with that option;
    // nothing otherwise. What the three commands do.
    static void chooseDisplay(qevo::QeRnDebugParameters* parameters, const char* value);

    qevo::QeRendererModule* getRendererModule() const { return renderer; }

protected:
    qevo::QEerrno createSystems() override; // the three commands and the race view

private:
    GameModule* gameModule = nullptr;
    qevo::QeRendererModule* renderer = nullptr;
};

} // namespace game
