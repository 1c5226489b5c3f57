// The unlock stamp control and its marshal.
#include "ui/controls/UnlockStampControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>

namespace ui {

using game::UnlockStamps;
using qevo::qeUIHashName;

namespace {

// Runs the post-race stamp sequence as a UI node and lets a marshal read the page on display.
// Incoming pins are matched by name hash and become calls on the stamps object; each frame's
// update hands that object the local players and forwards the signals it raises. The game is
// reached through a table of pointers that are tested for null before use. Control and marshal
// meet in one file-level pointer: configure sets it if it is free, the control's destructor clears
// it, and the marshal consults it on each lookup when it holds no stamps of its own.
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kProceed = qeUIHashName("proceed");
constexpr uint32_t kStop = qeUIHashName("stop");
constexpr uint32_t kRestartChamp = qeUIHashName("restart_champ");
constexpr uint32_t kPostraceFinish = qeUIHashName("postrace_finish");

// The stamp control whose stamps the marshals show.
const UnlockStampControl* s_shownControl = nullptr;

// The context must be the GameModule that findUnlockStampServices stored. A missing facade and a
// missing mode both come back as null, so callers need one test.
game::EventStructureMode* currentMode(void* context)
{
    const game::GameEventStructureFacade* events = static_cast<game::GameModule*>(context)->getEventStructure();
    return events != nullptr ? events->getCurrentMode() : nullptr;
}

bool gameRealEvent(void* context)
{
    return currentMode(context) != nullptr;
}

// Without a race manager the role counts as offline, which proceed() lets through; only the client
// role is held back.
int32_t gameNetworkRole(void* context)
{
    const game::RaceManagerSystem* race = static_cast<game::GameModule*>(context)->getRaceManager();
    return race != nullptr ? race->getNetworkRole() : network::kNetworkRoleOffline;
}

bool gameHasManager(void* context)
{
    return game::GameEventStructureFacade::findUIManager(static_cast<game::GameModule*>(context)) != nullptr;
}

// The mode is looked up at the moment of the call, so a request made while no mode is current is
// dropped silently.
void gameRestartChampionship(void* context)
{
    if (game::EventStructureMode* mode = currentMode(context))
        mode->setRestartChampionship();
}

} // namespace

qevo::QEerrno findUnlockStampServices(UnlockStampServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // The table is filled locally and copied out last, so a failed call leaves the caller's struct
    // untouched. The context and the four callbacks belong together: each callback casts the
    // context back to GameModule.
    UnlockStampServices services;
    services.unlocks = game->findSystem<game::UnlockSystem>();
    services.players = game->getPlayerSystem();
    services.context = game;
    services.realEvent = &gameRealEvent;
    services.networkRole = &gameNetworkRole;
    services.hasManager = &gameHasManager;
    services.restartChampionship = &gameRestartChampionship;
    *out = services;
    return qevo::QE_OK;
}

// The pointer leads into the control itself and dies with it, so fetch it for each use instead of
// keeping it.
const UnlockStamps* shownUnlockStamps()
{
    return s_shownControl != nullptr ? &s_shownControl->getStamps() : nullptr;
}

// ---- UnlockStampControl

const qevo::QeObjectTypeInfo UnlockStampControl::typeInfo("UnlockStampControl", "UIUnlockStampControl",
                                                          &qevo::QeUINodeBase::typeInfo);

UnlockStampControl::~UnlockStampControl()
{
    // The comparison stops a control that never held the pointer from clearing another's. Without
    // the reset, marshals would read the stamps of a destroyed control.
    if (s_shownControl == this)
        s_shownControl = nullptr;
}

const char* UnlockStampControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno UnlockStampControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUINodeBase>(*this, reader, recordType, &findUnlockStampServices);
    if (err != qevo::QE_OK)
        return err;
    // The shared local is copied only after a successful read. A layout that gives just
    // "stampingTime" therefore leaves rapidStampTime at the value the stamps already had.
    float seconds = 0.0f;
    if (reader.getFloat("stampingTime", &seconds) == qevo::QE_OK)
        stamps.stampingTime = seconds;
    if (reader.getFloat("rapidStampTime", &seconds) == qevo::QE_OK)
        stamps.rapidStampTime = seconds;
    return qevo::QE_OK;
}

void UnlockStampControl::configure(const UnlockStampServices& given)
{
    services = given;
    // The first control configured keeps the place. A later one still runs its own stamps and
    // signals, but the marshals go on showing the first.
    if (s_shownControl == nullptr)
        s_shownControl = this;
}

// The base handler is not called, and a pin that matches none of the four names is ignored. The
// same happens to "restart_champ" when no restart callback was given.
void UnlockStampControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase*, qevo::QeUINodeBase*, uint32_t)
{
    if (pin.toPin == kActivate)
        stamps.activate();
    else if (pin.toPin == kProceed)
        proceed();
    else if (pin.toPin == kStop)
        stamps.stop();
    else if (pin.toPin == kRestartChamp && services.restartChampionship != nullptr)
        services.restartChampionship(services.context);
}

// A client follows its host; the host and a machine outside an online game move on.
void UnlockStampControl::proceed()
{
    const int32_t role = services.networkRole != nullptr ? services.networkRole(services.context)
                                                          : network::kNetworkRoleOffline;
    // Being a client, or having no UI manager, ends the call before the stamps are touched:
    // nothing advances and no finish signal goes out. The null test has to stand before the call
    // through the pointer.
    if (role == network::kNetworkRoleClient || services.hasManager == nullptr || !services.hasManager(services.context))
        return;
    // A false result from the stamps is what sends "postrace_finish"; while they return true, the
    // screen stays in its sequence.
    if (!stamps.proceed())
        emitSignal(kPostraceFinish);
}

// The stamps take a plain function pointer plus an untyped owner, so this static method casts the
// owner back. The pointer passed beside it must be an UnlockStampControl, as update() does with
// `this`.
void UnlockStampControl::emitNamed(void* self, const char* signal)
{
    static_cast<UnlockStampControl*>(self)->emitSignal(qeUIHashName(signal));
}

void UnlockStampControl::update(float frameTime)
{
    QeUINodeBase::update(frameTime);
    // Without the unlock system the stamps get no time at all, though the base node has already
    // had its update.
    if (services.unlocks == nullptr)
        return;
    // Entries start as null and keep their local index as position, so an absent player leaves a
    // gap and the others do not move up. With no player system the loop never runs and all entries
    // stay null.
    const game::Player* local[UnlockStamps::kLocalPlayers] = {};
    for (uint32_t i = 0; i < UnlockStamps::kLocalPlayers && services.players != nullptr; ++i)
        local[i] = services.players->findPlayerByLocalIndex(int32_t(i));
    const bool realEvent = services.realEvent != nullptr && services.realEvent(services.context);
    stamps.update(frameTime, *services.unlocks, local, realEvent, &emitNamed, this);
}

qevo::QEerrno UnlockStampControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<UnlockStampControl>(module, blockCount);
}

// ---- UIMarshallUnlockStamp

qevo::QEerrno UIMarshallUnlockStamp::configure(const qevo::QeUIPropertySet&)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Null stamps make slotEntry() ask for the shown control at lookup time, so the marshal can be
    // configured before such a control exists.
    setSources(game->getPlayerSystem(), game->findSystem<game::UnlockSystem>(), nullptr);
    return qevo::QE_OK;
}

// The sources are kept as bare pointers, so they must outlive the marshal or be set again. Stamps
// given here take precedence over those of the shown control.
void UIMarshallUnlockStamp::setSources(game::PlayerSystem* givenPlayers, const game::UnlockSystem* givenUnlocks,
                                       const UnlockStamps* givenStamps)
{
    players = givenPlayers;
    unlocks = givenUnlocks;
    stamps = givenStamps;
}

// Goes from the bound controller index to the player, then to that player's local index, which
// selects the page. False means no entry can be used, whichever step failed.
bool UIMarshallUnlockStamp::slotEntry(qevo::QeUIDataBinding& binding, uint32_t field, int32_t* entry) const
{
    const auto* controller = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    const UnlockStamps* shown = stamps != nullptr ? stamps : shownUnlockStamps();
    const game::Player* player =
        controller != nullptr && players != nullptr ? players->findPlayerByController(*controller) : nullptr;
    // The negative test must come before the cast below: a local index of -1 would turn into
    // 4294967295 as a page number.
    if (player == nullptr || shown == nullptr || player->getLocalIndex() < 0)
        return false;
    // The field arrives as a hash and cannot be parsed for its number, so each slot's name is
    // built and hashed until one matches. The hash of "index[3]" is found on the fourth pass, with
    // slot 3.
    for (uint32_t slot = 0; slot < UnlockStamps::kPerPage; ++slot) {
        char name[16];
        std::snprintf(name, sizeof(name), "index[%u]", slot);
        if (qeUIHashName(name) == field)
            return shown->entryAtSlot(uint32_t(player->getLocalIndex()), slot, entry);
    }
    return false;
}

// When there is no entry, `out` is left as the caller passed it.
void UIMarshallUnlockStamp::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    int32_t entry = 0;
    if (unlocks != nullptr && slotEntry(binding, field, &entry))
        out.assign(UnlockStamps::titleOf(*unlocks, entry));
}

// Unlike getText(), this writes `out` in every case; without an entry it receives the hash of an
// empty name.
void UIMarshallUnlockStamp::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    int32_t entry = 0;
    *out = unlocks != nullptr && slotEntry(binding, field, &entry) ? qeUIHashName(UnlockStamps::badgeOf(*unlocks, entry))
                                                                    : qeUIHashName("");
}

qevo::QEerrno UIMarshallUnlockStamp::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshallUnlockStamp>(module, kName, made);
}

} // namespace ui
