// Levels per motor are the largest of the pad's playing effects, never their sum, so two
// rumbles at once feel like the stronger one. An effect's time advances by the frame time over
// its time scale; a time scale of 0 or below would stop or reverse time, so play refuses it.
#include "gameplay/presentation/ForceFeedbackSystem.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/GameConsole.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "input/system/QeInputSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cmath>

namespace game {

using namespace qevo;

// Turns effect records into motor levels. A rebuild from the game values fills the effect list,
// play puts an effect into a pad's map, and update advances each map and hands the result to the
// input system. The maps are keyed by pointers to the listed effects, so code that deletes effects
// has to empty the maps first. A pad takes part only while it has a valid input source, which
// comes from device notices or from the scan in refreshSources. initialise creates the maps, and
// play does nothing until then.
const QeObjectTypeInfo ForceFeedbackSystem::typeInfo("ForceFeedbackSystem", "ForceFeedbackSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "FORCE_FEEDBACK"}};
const GameSubsystemPools ForceFeedbackSystem::pools = {s_pools, 1};

namespace {

// Samples a motor value at u. A missing payload, or one that is neither a graph nor a float list,
// gives 0; the cast below relies on that test.
float curveAt(const GameValue* motor, float u)
{
    GameValuePayload* p = motor->getPayload();
    if (p == nullptr || (p->getType() != GAME_VALUE_GRAPH && p->getType() != GAME_VALUE_FLOAT_LIST))
        return 0.0f;
    return static_cast<GameValueRef*>(p)->evaluate(u);
}

// The flag may be stored as an integer, a boolean or a float, so it is read all three ways and one
// non-zero reading is enough.
bool isLooping(const GameValue* loop)
{
    return loop->asInt() != 0 || loop->asBool() || loop->asFloat() != 0.0f;
}

} // namespace

// The end itself still plays: with a duration of 2 s the channel is alive at t = 2.0 and finished
// just after. A looping channel with a positive duration does not finish, so its effect stays in
// the map until something removes it.
bool ForceFeedbackEffect::channelFinished(uint32_t channel, float t) const
{
    const Channel& c = channels[channel];
    if (!c.defined)
        return true;
    const float d = c.time->asFloat();
    // The negated comparison also catches a NaN duration. channelValue depends on this test,
    // because it divides by the duration.
    if (!(d > 0.0f))
        return true;
    return !isLooping(c.loop) && t > d;
}

// Turns the time into a curve position and samples the motor there. A channel that does not loop
// uses the plain ratio: 0.5 s into a 2 s channel gives u = 0.25. The gain is left to the caller.
float ForceFeedbackEffect::channelValue(uint32_t channel, float t) const
{
    if (channelFinished(channel, t))
        return 0.0f;
    const Channel& c = channels[channel];
    const float r = t / c.time->asFloat();
    float u = r;
    if (isLooping(c.loop)) {
        // Looping keeps the fractional part: 5 s into a 2 s channel gives r = 2.5 and u = 0.5. A
        // negative ratio is measured back from the end, so r = -0.25 gives u = 0.75 and the curve
        // still runs forwards.
        const float f = std::fabs(r) - std::floor(std::fabs(r));
        u = r < 0.0f ? 1.0f - f : f;
    }
    return curveAt(c.motor, u);
}

const QeObjectTypeInfo* ForceFeedbackSystem::getType() const
{
    return &typeInfo;
}

ForceFeedbackSystem::~ForceFeedbackSystem()
{
    // This runs even if shutdown was already called, so shutdown has to stay repeatable.
    shutdown();
}

QEerrno ForceFeedbackSystem::initialise()
{
    static const struct {
        const char* name;
        const char* help;
        const char* arguments;
        QeConsoleCommandHandler handler;
    } commands[] = {
        {"ffb_effect_play", "Applys force feedback effect to input device",
         "%d<Player ID> %s<Effect key> %d<Restart> %f<Gain> %f<Time Scale>", &onPlayCommand},
        {"ffb_effect_stop", "Stops force feedback effect on input device", "%d<Player ID> %s<Effect key>", &onStopCommand},
        {"ffb_effect_stop_all", "Stops force all feedback effects on input device", "%d<Player ID>", &onStopAllCommand},
        {"ffb_effect_debug", "Debugs all feedback effects on input device", "%d<Player ID>", &onDebugCommand},
        {"ffb_effect_enable", "Globally enables or disables feedback effects", "%d<Enable Flag>", &onEnableCommand},
        {"ffb_effect_list", "List available force feedback effects", "", &onListCommand},
    };
    // A command that cannot be registered is traced and otherwise ignored. The handlers get this
    // object as their self pointer, so shutdown has to withdraw them before the object goes.
    for (const auto& c : commands)
        if (QeDebugConsole::registerCommand(c.name, c.help, c.arguments, c.handler, this) != QE_OK)
            qeTrace("ForceFeedbackSystem: console command %s not registered\n", c.name);

    // Only pointers that are still null are taken from the owner, so one given through a setter
    // before this call wins.
    if (owner != nullptr) {
        if (input == nullptr && owner->getInputModule() != nullptr)
            input = static_cast<QeInputSystemModule*>(owner->getInputModule())->getInputSystem();
        if (players == nullptr)
            players = owner->getPlayerSystem();
        if (config == nullptr && owner->getApplication() != nullptr)
            config = owner->getApplication()->getConfig();
    }
    // The flag keeps a second initialise from registering the listener twice and tells shutdown
    // whether there is one to remove.
    if (input != nullptr && !listening)
        listening = input->addBindingListener(&onDeviceBinding, this);

    QeIAllocPool* taken[1] = {};
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    pool = taken[0];
    // The list and the maps are created only where they are still null, so a repeated call keeps
    // those already there.
    if (effects == nullptr) {
        effects = qeNewFromPool<QeArray<ForceFeedbackEffect*>>(pool, *pool);
        if (effects == nullptr || effects->setCapacity(0, kMaxEffects) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    for (PlayingMap*& map : playing) {
        if (map == nullptr)
            map = qeNewFromPool<PlayingMap>(pool, *pool, 8, 0xFFFF, 4.0f, false);
        if (map == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    // Picks up devices that were connected before the listener was added. It needs the pool taken
    // above for its temporary array.
    refreshSources();
    active = 1;
    return QE_OK;
}

// Commands and listener go first so that nothing calls in during the teardown. The maps go before
// the effects their keys point to.
QEerrno ForceFeedbackSystem::shutdown()
{
    QeDebugConsole::unregisterCommands(this);
    if (listening && input != nullptr)
        input->removeBindingListener(&onDeviceBinding, this);
    listening = false;
    for (PlayingMap*& map : playing)
        qeDeleteFromPoolAndNull(pool, map);
    clearEffects();
    qeDeleteFromPoolAndNull(pool, effects);
    return QE_OK;
}

// The list holds bare pointers, so each effect is deleted by hand. The list and the maps
// themselves stay for the next rebuild.
void ForceFeedbackSystem::clearEffects()
{
    for (PlayingMap* map : playing)
        if (map != nullptr)
            map->clear();
    if (effects == nullptr)
        return;
    for (uint32_t i = 0; i < effects->size(); ++i)
        qeDeleteFromPool(pool, (*effects)[i]);
    effects->clear();
}

// Sets the flag directly instead of through setEnabled, so it stops nothing itself;
// onGameValuesChanged clears the playing effects right after it.
void ForceFeedbackSystem::readEnableSetting()
{
    bool on = true;
    if (config != nullptr)
        config->getBool("ForceFeedback.enable", &on, true);
    enabled = on;
}

// The channels keep pointers to the collection's values rather than copies of the numbers, so the
// list is built anew when the values change.
void ForceFeedbackSystem::onGameValuesChanged()
{
    readEnableSetting();
    if (effects == nullptr)
        return;
    clearEffects();
    GameValueCollection collection("force_feedback", "force_feedback");
    const int count = collection.getCount();
    // The limit counts effects kept, not records read: of 70 records with 10 skipped, all 60
    // others fit.
    for (int i = 0; i < count && effects->size() < kMaxEffects; ++i) {
        const GameValueCollection record = collection.getRecord(i);
        const char* key = record.getMetadataName();
        if (key == nullptr || key[0] == '\0' || findEffect(key) != nullptr)
            continue; // a repeated key keeps its first definition
        ForceFeedbackEffect* effect = qeNewFromPool<ForceFeedbackEffect>(pool);
        if (effect == nullptr)
            break;
        qeStringCopy(effect->key, key, sizeof(effect->key));
        for (uint32_t c = 0; c < 2; ++c) {
            char field[16];
            ForceFeedbackEffect::Channel& channel = effect->channels[c];
            qeStringFormat(field, sizeof(field), "motor_%u", c);
            channel.motor = record.findValue(field);
            qeStringFormat(field, sizeof(field), "time_%u", c);
            channel.time = record.findValue(field);
            qeStringFormat(field, sizeof(field), "loop_%u", c);
            channel.loop = record.findValue(field);
            // A channel with one value missing stays silent, but the effect can still play on its
            // other channel.
            channel.defined = channel.motor != nullptr && channel.time != nullptr && channel.loop != nullptr;
        }
        // An effect the list did not take has no owner, so it is deleted here.
        if (effects->pushBack(effect) != QE_OK) {
            qeDeleteFromPool(pool, effect);
            break;
        }
    }
}

// A linear search by key. The rebuild uses it too, where it sees the effects added so far and so
// finds repeated keys.
const ForceFeedbackEffect* ForceFeedbackSystem::findEffect(const char* key) const
{
    if (key == nullptr || effects == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < effects->size(); ++i)
        if (qeStringCompare((*effects)[i]->key, key) == 0)
            return (*effects)[i];
    return nullptr;
}

const ForceFeedbackEffect* ForceFeedbackSystem::getEffect(uint32_t index) const
{
    return effects != nullptr && index < effects->size() ? (*effects)[index] : nullptr;
}

uint32_t ForceFeedbackSystem::getPlayingCount(uint32_t pad) const
{
    return pad < kPadCount && playing[pad] != nullptr ? playing[pad]->size() : 0;
}

const ForceFeedbackPlaying* ForceFeedbackSystem::findPlaying(uint32_t pad, const ForceFeedbackEffect* effect) const
{
    if (pad >= kPadCount || playing[pad] == nullptr)
        return nullptr;
    return playing[pad]->findValue(effect);
}

// Conditions that make the request pointless return QE_OK before the time scale is looked at, so a
// bad scale for a pad without a device is not an error.
QEerrno ForceFeedbackSystem::play(const Player* player, const ForceFeedbackEffect* effect, bool restart, float gain,
                                  float timeScale)
{
    if (!enabled || player == nullptr)
        return QE_OK;
    const int32_t pad = player->getInputPlayerIndex();
    if (pad < 0 || pad >= int32_t(kPadCount) || playing[pad] == nullptr || !pads[pad].isValid() ||
        !player->getForceFeedback() || suppressed[pad])
        return QE_OK;
    if (!(timeScale > 0.0f))
        return qeSetErrno(QE_EINVAL);
    PlayingMap& map = *playing[pad];
    // An effect already on the pad is retuned in place and keeps its time unless restart is set. A
    // null effect is mapped to end() and falls through to the tests below.
    if (PlayingMap::Node* node = effect != nullptr ? map.find(effect) : map.end(); node != map.end()) {
        ForceFeedbackPlaying& p = node->value.value;
        p.gain = gain;
        p.timeScale = timeScale;
        if (restart)
            p.time = 0.0f;
        // The erase comes last because p refers into the node.
        if (gain == 0.0f)
            map.erase(node);
        return QE_OK;
    }
    // For a new entry 1.5 becomes 1, while -0.2 becomes 0 and starts nothing. A NaN gain passes
    // through the clamp and is stopped by the negated test below.
    gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
    if (effect == nullptr || !(gain > 0.0f))
        return QE_OK;
    return map.insert(effect, ForceFeedbackPlaying{gain, timeScale, 0.0f});
}

void ForceFeedbackSystem::stop(uint32_t pad, const ForceFeedbackEffect* effect)
{
    if (pad < kPadCount && playing[pad] != nullptr && effect != nullptr)
        playing[pad]->remove(effect);
}

void ForceFeedbackSystem::stopAll(uint32_t pad)
{
    if (pad < kPadCount && playing[pad] != nullptr)
        playing[pad]->clear();
}

// This blocks later calls to play only. Effects already on the pad go on until they finish or are
// stopped.
void ForceFeedbackSystem::setSuppressed(uint32_t pad, bool flag)
{
    if (pad < kPadCount)
        suppressed[pad] = flag;
}

// Disabling empties the maps, but update does not test the flag; its next call therefore sends
// zero levels, which ends a rumble in progress.
void ForceFeedbackSystem::setEnabled(bool flag)
{
    if (!flag)
        for (uint32_t pad = 0; pad < kPadCount; ++pad)
            stopAll(pad);
    enabled = flag;
}

// Zero levels are sent as well, because they are what silences a pad whose last effect has gone.
// While paused the effect times stand still, so resume goes on where they were.
QEerrno ForceFeedbackSystem::update(float timeStep)
{
    if (input == nullptr)
        return QE_OK;
    for (uint32_t pad = 0; pad < kPadCount; ++pad) {
        if (!pads[pad].isValid())
            continue;
        float motors[2] = {0.0f, 0.0f};
        PlayingMap* map = playing[pad];
        if (!paused && map != nullptr) {
            for (PlayingMap::Node* n = map->first(); n != map->end();) {
                const ForceFeedbackEffect* effect = n->value.key;
                ForceFeedbackPlaying& p = n->value.value;
                // With a time scale of 2 a frame of 0.02 s advances the effect by 0.01 s, so it
                // lasts twice as long.
                p.time += timeStep / p.timeScale;
                // An effect goes only when both channels are finished; until then the shorter one
                // contributes 0. The erase returns the node to go on from, which is why the loop
                // has no step of its own.
                if (effect->finished(p.time)) {
                    n = map->erase(n);
                    continue;
                }
                for (uint32_t c = 0; c < 2; ++c) {
                    // The maximum starts at 0, so a negative product has no influence. Effects
                    // giving 0.3 and 0.7 leave the motor at 0.7.
                    const float v = effect->channelValue(c, p.time) * p.gain;
                    if (v > motors[c])
                        motors[c] = v;
                }
                n = PlayingMap::next(n);
            }
        }
        input->setVibration(pads[pad], motors[0], motors[1]);
    }
    return QE_OK;
}

void ForceFeedbackSystem::onDeviceBinding(void* self, uint32_t bound, uint32_t playerKey, const QeInputSourceRef& source)
{
    ForceFeedbackSystem* system = static_cast<ForceFeedbackSystem*>(self);
    if (!bound) {
        // A device that left: its pad is empty again, whichever player it served.
        for (QeInputSourceRef& pad : system->pads)
            if (pad == source)
                pad = QeInputSourceRef();
        return;
    }
    if (playerKey >= kPadCount)
        return;
    // The new device replaces whatever source the pad held. One that cannot vibrate leaves the pad
    // as it was.
    if (system->input != nullptr && system->input->supportsVibration(source))
        system->pads[playerKey] = source;
}

// Pads already filled are kept and listed devices already on a pad are passed over, so the scan
// can be repeated.
void ForceFeedbackSystem::refreshSources()
{
    if (input == nullptr || pool == nullptr)
        return;
    QeArray<QeInputSourceRef> sources(*pool);
    // A listing that reports an error is still used if it delivered some sources.
    if (input->listSources(sources) != QE_OK && sources.size() == 0)
        return;
    uint32_t next = 0;
    for (uint32_t i = 0; i < sources.size() && next < kPadCount; ++i) {
        if (!input->supportsVibration(sources[i]))
            continue;
        bool known = false;
        for (const QeInputSourceRef& pad : pads)
            known = known || pad == sources[i];
        if (known)
            continue;
        // With pads 0 and 2 taken, the first new device goes to pad 1 and the second to pad 3.
        while (next < kPadCount && pads[next].isValid())
            ++next;
        if (next < kPadCount)
            pads[next++] = sources[i];
    }
}

// The number typed is an input player index, not a slot, so the slots are searched for players
// with that index. An unknown key passes a null effect, which starts nothing.
QEerrno ForceFeedbackSystem::onPlayCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 5))
        return QE_EDOOFUS;
    ForceFeedbackSystem* system = static_cast<ForceFeedbackSystem*>(self);
    if (system->players == nullptr)
        return QE_OK;
    const ForceFeedbackEffect* effect = system->findEffect(args.args[1].text);
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = system->players->getPlayer(slot);
        if (player != nullptr && player->getInputPlayerIndex() == args.args[0].i)
            system->play(player, effect, args.args[2].i != 0, args.args[3].f, args.args[4].f);
    }
    return QE_OK;
}

QEerrno ForceFeedbackSystem::onStopCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 2))
        return QE_EDOOFUS;
    ForceFeedbackSystem* system = static_cast<ForceFeedbackSystem*>(self);
    // A negative number becomes a large unsigned one, which stop ignores as out of range.
    system->stop(uint32_t(args.args[0].i), system->findEffect(args.args[1].text));
    return QE_OK;
}

QEerrno ForceFeedbackSystem::onStopAllCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 1))
        return QE_EDOOFUS;
    static_cast<ForceFeedbackSystem*>(self)->stopAll(uint32_t(args.args[0].i));
    return QE_OK;
}

// The levels printed are those of the curves before the gain, so they can differ from what update
// sends.
QEerrno ForceFeedbackSystem::onDebugCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 1))
        return QE_EDOOFUS;
    ForceFeedbackSystem* system = static_cast<ForceFeedbackSystem*>(self);
    const uint32_t pad = uint32_t(args.args[0].i);
    PlayingMap* map = pad < kPadCount ? system->playing[pad] : nullptr;
    if (map == nullptr || map->size() == 0) {
        QeDebugConsole::printf("No force feedback effects on player %u", pad);
        return QE_OK;
    }
    QeDebugConsole::printf("Debugging force feedback effects on player %u...", pad);
    for (PlayingMap::Node* n = map->first(); n != map->end(); n = PlayingMap::next(n)) {
        const ForceFeedbackEffect* effect = n->value.key;
        const float t = n->value.value.time;
        QeDebugConsole::printf("%s        A:%.2f        B:%.2f", effect->key, effect->channelValue(0, t),
                               effect->channelValue(1, t));
    }
    return QE_OK;
}

QEerrno ForceFeedbackSystem::onEnableCommand(const QeConsoleArgList& args, void* self)
{
    if (!gameConsoleArgumentsOk(args, 1))
        return QE_EDOOFUS;
    static_cast<ForceFeedbackSystem*>(self)->setEnabled(args.args[0].i != 0);
    return QE_OK;
}

QEerrno ForceFeedbackSystem::onListCommand(const QeConsoleArgList&, void* self)
{
    ForceFeedbackSystem* system = static_cast<ForceFeedbackSystem*>(self);
    QeDebugConsole::printf("Listing available force feedback effects...");
    for (uint32_t i = 0; i < system->getEffectCount(); ++i)
        QeDebugConsole::printf("%s", system->getEffect(i)->key);
    return QE_OK;
}

} // namespace game
