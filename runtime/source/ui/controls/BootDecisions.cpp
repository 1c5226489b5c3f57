// The boot screens' decisions. Signals are compared by their djb2 hashes; the emitted ids are
// the layouts' own names.
#include "ui/controls/BootDecisions.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "architecture/low_level/locale/QeLocale.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/FileManager.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MenuDevices.h"

namespace ui {

using qevo::qeUIHashName;

namespace {

// The position in this table is the board number, so the order of the entries is the mapping
// itself: board 0 gives "rating_pegi" and board 10 gives "rating_csrr". Inserting or moving an
// entry changes the signal of the boards behind it.
constexpr const char* kRatingSignals[] = {"rating_pegi", "rating_pegi_portugal", "rating_esrb", "rating_usk",
                                          "rating_oflc", "rating_acb",           "rating_djctq", "rating_cero",
                                          "rating_grb",  "rating_fpb",           "rating_csrr"};
// Taken from the table's size, so the range check in ratingBoardSignal follows when an entry is
// added at the end.
constexpr uint32_t kRatingBoards = sizeof(kRatingSignals) / sizeof(kRatingSignals[0]);

// Hashed once as constants so that an incoming pin's id can be compared as an integer. The same
// form serves for the ids sent out ("yes", "no", "finished") and for the attribute key
// "lead_player".
constexpr uint32_t kGetRatingBoard = qeUIHashName("get_rating_board");
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kSync = qeUIHashName("sync");
constexpr uint32_t kYes = qeUIHashName("yes");
constexpr uint32_t kNo = qeUIHashName("no");
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kFinished = qeUIHashName("finished");
constexpr uint32_t kLeadPlayer = qeUIHashName("lead_player");

constexpr uint32_t kHighDefinitionHeight = 720; // pixels
constexpr uint32_t kBootScenes = 1; // the one group the front end wants unloaded

} // namespace

const char* ratingBoardSignal(int32_t board)
{
    // Board -1 stops at the sign test and board 11 at the upper bound; both give "rating_none", so
    // the table is read only at 0 to 10.
    return board >= 0 && uint32_t(board) < kRatingBoards ? kRatingSignals[board] : "rating_none";
}

const char* displayModeSignal(uint32_t outputHeight)
{
    // The comparison is strict: 719 gives "sd" and 720 gives "hd".
    return outputHeight < kHighDefinitionHeight ? "sd" : "hd";
}

// The first group that differs settles the answer. A group on its way matches neither wanted
// status, so the result stays false until that group has settled.
bool bootGroupsInPlace(const uint32_t (&status)[kBootFileGroups])
{
    for (uint32_t group = 0; group < kBootFileGroups; ++group) {
        const uint32_t wanted = group == kBootScenes ? game::kLoadingSetUnloaded : game::kLoadingSetLoaded;
        if (status[group] != wanted)
            return false;
    }
    return true;
}

// Must want the same end state as bootGroupsInPlace, or a "sync" would never lead to a "yes". For
// example, statuses {1, 1, 0, 2, 0, 1} give unload[1], load[2] and load[4]; group 3 is on its way
// and gets no move.
BootGroupMoves bootGroupMoves(const uint32_t (&status)[kBootFileGroups])
{
    // The braces clear both arrays. The loop writes only one of the two flags for each group, so
    // the other has to start as false.
    BootGroupMoves moves{};
    for (uint32_t group = 0; group < kBootFileGroups; ++group) {
        if (group == kBootScenes)
            moves.unload[group] = status[group] == game::kLoadingSetLoaded;
        else
            moves.load[group] = status[group] == game::kLoadingSetUnloaded;
    }
    return moves;
}

const qevo::QeObjectTypeInfo LocaleDecision::typeInfo("LocaleDecision", "LocaleDecision", &qevo::QeUIControl::typeInfo);

const char* LocaleDecision::className() const
{
    return typeInfo.getClassName();
}

void LocaleDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kGetRatingBoard)
        emitSignal(qeUIHashName(ratingBoardSignal(qevo::qeLocaleGetRatingBoard())));
}

qevo::QEerrno LocaleDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<LocaleDecision>(module, blockCount);
}

const qevo::QeObjectTypeInfo HDModeDecision::typeInfo("HDModeDecision", "HDModeDecision", &qevo::QeUIControl::typeInfo);

const char* HDModeDecision::className() const
{
    return typeInfo.getClassName();
}

void HDModeDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate)
        return;
    // Each step passes null on when the one before it found nothing, so a missing module or device
    // ends in no signal at all, neither "hd" nor "sd".
    const game::GameModule* game = game::GameModule::getInstance();
    const game::GameRenderModule* render = game != nullptr ? game->getGameRenderModule() : nullptr;
    const qevo::QeRendererModule* renderer = render != nullptr ? render->getRendererModule() : nullptr;
    if (const qevo::QeGfxDX11* device = renderer != nullptr ? renderer->getDevice() : nullptr)
        decide(*device);
}

void HDModeDecision::decide(const qevo::QeGfxDX11& device)
{
    const qevo::QeGfxBackBuffer* output = device.getOutputBuffer();
    if (output != nullptr)
        emitSignal(qeUIHashName(displayModeSignal(output->getHeight())));
}

const char* inputTypeSignal(const char* kindName)
{
    // Indexed directly by the numeric value of the device kind, so the order here must match that
    // enumeration and a new kind needs its own entry. The null entry marks the kind that has no
    // icon set.
    static const char* const kSignals[] = {"x360pad", "x360wheel", "keyboard", nullptr}; // by kind
    return kSignals[uint32_t(menuDeviceKindOf(kindName))];
}

const qevo::QeObjectTypeInfo InputTypeDecision::typeInfo("InputTypeDecision", "InputTypeDecision",
                                                         &qevo::QeUIControl::typeInfo);

const char* InputTypeDecision::className() const
{
    return typeInfo.getClassName();
}

void InputTypeDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                    uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate)
        return;
    // A pointer rather than a value, so an absent attribute can be told from one that is false.
    // When absent, no player is chosen and the decision ends in the fallback of decide.
    const uint8_t* lead = qevo::qeUIFindAttribute(pin.attributes, kLeadPlayer, qevo::QeUIAttributeType::boolean);
    game::GameModule* game = game::GameModule::getInstance();
    const Manager* manager = game != nullptr ? game::GameEventStructureFacade::findUIManager(game) : nullptr;
    const MenuDevices* devices = manager != nullptr ? manager->getMenuDevices() : nullptr;
    const game::Player* player = nullptr;
    if (lead != nullptr && manager != nullptr) {
        const auto* players = game->getPlayerSystem();
        player = *lead == 0 ? manager->getExclusivePlayer() : players != nullptr ? players->getLeadPlayer() : nullptr;
    }
    // A place of -1 covers both a missing player and missing devices, so the test below for 0 or
    // more also guarantees that devices is not null there.
    const int32_t place = player != nullptr && devices != nullptr ? devices->find(player->inputDevice) : -1;
    decide(place >= 0 ? devices->kindName(uint32_t(place)) : nullptr);
}

void InputTypeDecision::decide(const char* kindName)
{
    const char* signal = inputTypeSignal(kindName);
    // Both signals go out in this case, "unknown" first and then "keyboard" through the shared
    // emit below, so a layout that has no link for "unknown" still gets an icon set.
    if (signal == nullptr) {
        emitSignal(qeUIHashName("unknown"));
        signal = "keyboard";
    }
    emitSignal(qeUIHashName(signal));
}

qevo::QEerrno InputTypeDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<InputTypeDecision>(module, blockCount);
}

qevo::QEerrno HDModeDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<HDModeDecision>(module, blockCount);
}

const qevo::QeObjectTypeInfo BootFileLoadSync::typeInfo("BootFileLoadSync", "BootFileLoadSync",
                                                        &qevo::QeUIControl::typeInfo);

const char* BootFileLoadSync::className() const
{
    return typeInfo.getClassName();
}

void BootFileLoadSync::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    const game::GameModule* game = game::GameModule::getInstance();
    if (game::FileManager* files = game != nullptr ? game->getFileManager() : nullptr)
        answer(pin.toPin, *files);
}

void BootFileLoadSync::answer(uint32_t signal, game::FileManager& files)
{
    // Other pins leave here, before the file manager is asked for the status of the groups.
    if (signal != kQuery && signal != kSync)
        return;
    // One snapshot serves the whole answer, so the moves started below cannot influence the
    // decision for a later group.
    uint32_t status[kBootFileGroups];
    for (uint32_t group = 0; group < kBootFileGroups; ++group)
        status[group] = files.setStatus(int32_t(group));
    if (signal == kQuery) {
        emitSignal(bootGroupsInPlace(status) ? kYes : kNo);
        return;
    }
    // "sync" only starts the moves and emits nothing; completion has to be asked for with "query".
    // A group on its way is skipped, so if group 1 is still loading at this moment, another "sync"
    // is needed once it is loaded.
    const BootGroupMoves moves = bootGroupMoves(status);
    for (uint32_t group = 0; group < kBootFileGroups; ++group) {
        if (moves.load[group])
            files.loadSet(int32_t(group));
        else if (moves.unload[group])
            files.unloadSet(int32_t(group));
    }
}

qevo::QEerrno BootFileLoadSync::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<BootFileLoadSync>(module, blockCount);
}

const qevo::QeObjectTypeInfo FileLoader::typeInfo("FileLoader", "FileLoader", &qevo::QeUIControl::typeInfo);

const char* FileLoader::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno FileLoader::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    bool load = true;
    int32_t key = -1;
    reader.getBool("loading", &load);
    reader.getInt("data", &key);
    const game::GameModule* game = game::GameModule::getInstance();
    game::FileManager* manager = game != nullptr ? game->getFileManager() : nullptr;
    // Failing here leaves the files pointer null, and both onLinkEvent and update return early on
    // that.
    if (manager == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(manager, load, key);
    return qevo::QE_OK;
}

void FileLoader::configure(game::FileManager* manager, bool load, int32_t groupKey)
{
    files = manager;
    loading = load;
    group = groupKey;
    // Without this, update could emit "finished" for a group already in the wanted state before
    // any "activate" had arrived.
    setEnabled(false);
}

void FileLoader::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                             uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin != kActivate || files == nullptr)
        return;
    // Enabling arms the polling in update, which is what notices completion; nothing is emitted
    // from here, even if the group is already in the wanted state.
    setEnabled(true);
    if (loading)
        files->loadSet(group);
    else
        files->unloadSet(group);
}

// Polls the group's status while a request is pending, and ends the wait with a single "finished"
// for each activation.
void FileLoader::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (files == nullptr || !isEffectivelyEnabled())
        return;
    const uint32_t wanted = loading ? game::kLoadingSetLoaded : game::kLoadingSetUnloaded;
    // Both the opposite status and "on its way" keep the control waiting until a later update.
    if (files->setStatus(group) != wanted)
        return;
    // Disabled before the signal goes out, so if a listener answers "finished" by activating this
    // control again, the new wait is not switched off afterwards.
    setEnabled(false);
    emitSignal(kFinished);
}

qevo::QEerrno FileLoader::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<FileLoader>(module, blockCount);
}

} // namespace ui
