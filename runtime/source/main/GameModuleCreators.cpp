// The creators of the game's own modules; the engine's modules keep theirs beside their
// classes. Which modules exist in a run is decided by these creators and the module list.
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/RibbonsModule.h"
#include "gameplay/players/SaveSystemModule.h"
#include "tasks/modules/QeModuleCreator.h"

namespace game {

static qevo::QeModuleCreatorOf<SaveSystemModule> s_saveSystemCreator("SaveSystemModule");
static qevo::QeModuleCreatorOf<GameModule> s_gameModuleCreator("GameModule");
static qevo::QeModuleCreatorOf<GameRenderModule> s_gameRenderModuleCreator("GameRenderModule");
static qevo::QeModuleCreatorOf<RibbonsModule> s_ribbonsModuleCreator("RibbonsModule");
static qevo::QeModuleCreatorOf<SaveSystemRendererModule> s_saveSystemRendererCreator("SaveSystemRendererModule");

} // namespace game
