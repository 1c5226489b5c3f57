// The sound module: links, set-up, the sound system's start and frame, shut-down, emitter links.
#include "engine/systems/sound/QeSoundModule.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/documents/QeSoundConfigReader.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/memory/QeMemoryRedirect.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/sound/QeSoundAssets.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "engine/systems/sound/QeSoundDebugDrawing.h"
#include "engine/systems/sound/QeSoundEventNodes.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputSystem.h"
#include "tasks/console/QeConsoleCommandTable.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Fits the sound system into the module system's life cycle. resolveDependencies finds the
// neighbouring modules, then initialise runs a fixed chain of steps, each using members the
// earlier ones filled: pools, containers, asset factories, bundle section, nodes, commands. The
// sound system itself starts later, when createSoundSystem is handed a configuration document;
// until then update only steps the bundle section. shutdown stops the sound system first and frees
// the containers last, because the factories refer to them. A non-null generalPool marks that
// there is still something to shut down.
const QeObjectTypeInfo QeSoundModule::typeInfo("SoundModule", "QeSoundModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeSoundModule> s_creator("QeSoundModule");

const char* const kRedirectPool = "INSTANCES_REDIRECT_POOL";
const char* const kStringPool = "SOUND_DIAGNOSTIC_STRING_POOL";
const uint32_t kStringPoolFragment = 32; // bytes
const uint32_t kSectionAlignment = 128;  // section blocks never share a cache line
const uint32_t kSectionSize = 0x6000;
const float kSectionBudget = 15.0f;
// Debug steps during which the horn's game object is kept without asking whether it still has
// sounds; see stepDebugSequence.
const uint32_t kHornHoldFrames = 10;

// The ids of an emitter's events, made once before any thread runs.
struct EmitterEventIds {
    uint32_t events[QeSoundModule::kEventSlots];
    uint32_t gameParameter;
    uint32_t gameParameterValue;
    // Slots count from 0 but the names from 1: events[0] is the hash of "sound_event_01" and
    // events[19] that of "sound_event_20". The longest text has 14 characters, so the buffer has
    // room to spare.
    EmitterEventIds()
    {
        char text[32];
        for (uint32_t n = 1; n <= QeSoundModule::kEventSlots; ++n) {
            snprintf(text, sizeof(text), "sound_event_%02u", n);
            events[n - 1] = qeHashDjb2(text, strlen(text));
        }
        snprintf(text, sizeof(text), "sound_gp_%02u", 1u);
        gameParameter = qeHashDjb2(text, strlen(text));
        snprintf(text, sizeof(text), "sound_gpv_%02u", 1u);
        gameParameterValue = qeHashDjb2(text, strlen(text));
    }
};

const EmitterEventIds& emitterEventIds()
{
    // Built by the first call, so a static initialiser in another source file can ask for an id
    // before this file's own statics are ready.
    static const EmitterEventIds ids;
    return ids;
}
// Binding this reference forces that first call during static initialisation, even if nobody asks
// for an id until much later.
const EmitterEventIds& s_emitterEventIds = emitterEventIds();

struct DebugActions {
    QeInputActionIdWrapper reportHeld{"Sound Debug Input: Report Held"};
    QeInputActionIdWrapper reportRelease{"Sound Debug Input: Report Release"};
};

const DebugActions& debugActions()
{
    static const DebugActions actions;
    return actions;
}
// The same pattern as for the event ids: the two action wrappers are built during static
// initialisation, and update then reads them through this reference.
const DebugActions& s_debugActions = debugActions();

// The cast is unchecked, so T must be the class that `type` describes or one of its bases, as with
// QeModule for the debug display. A module that is not found gives null.
template <class T>
T* link(QeModuleSystem& system, const char* name, const QeObjectTypeInfo& type)
{
    return static_cast<T*>(qeFindModuleOfType(&system, name, type));
}

struct NamedValue {
    const char* name;
    int32_t value;
};

// The verbosity of a "Sound.verbosity" text; false for a text of none.
bool verbosityOf(const char* text, int32_t* out)
{
    // A higher number lets less through: "error" is 2 and "detail" is 0. The comparison is
    // case-sensitive, and on an unknown word the caller's value is left untouched.
    static const NamedValue kNames[] = {{"error", 2}, {"vital", 2},    {"warning", 1},
                                        {"important", 1}, {"detail", 0}, {"optional", 0}};
    for (const NamedValue& entry : kNames) {
        if (strcmp(text, entry.name) == 0) {
            *out = entry.value;
            return true;
        }
    }
    return false;
}

int32_t driverOf(const char* text)
{
    // The empty text and "openAL" both choose the default driver. A text outside the table,
    // including one that differs only in case such as "OpenAL", falls through to
    // QE_SOUND_DRIVER_OTHER.
    static const NamedValue kNames[] = {{"default", QE_SOUND_DRIVER_DEFAULT}, {"", QE_SOUND_DRIVER_DEFAULT},
                                        {"openAL", QE_SOUND_DRIVER_DEFAULT},  {"software", QE_SOUND_DRIVER_SOFTWARE},
                                        {"ds3d", QE_SOUND_DRIVER_DS3D},       {"nForce", QE_SOUND_DRIVER_NFORCE},
                                        {"minimal", QE_SOUND_DRIVER_MINIMAL}};
    for (const NamedValue& entry : kNames)
        if (strcmp(text, entry.name) == 0)
            return entry.value;
    return QE_SOUND_DRIVER_OTHER;
}

} // namespace

void qeSoundModuleDefaultSettings(QeSoundSettings* settings)
{
    *settings = QeSoundSettings();
    settings->verbosity = 1;
    settings->voices = 64;
    settings->channels = 16;
    settings->noiseFloor = -48.1f;
    // Survives only when no configuration is read: qeSoundModuleReadSettings overwrites the driver
    // each time, and an absent key gives the default driver there.
    settings->driver = QE_SOUND_DRIVER_OTHER;
}

void qeSoundModuleReadSettings(const QeConfig& config, QeSoundSettings* settings)
{
    char text[64];
    // An absent key reads as "warning" and so sets 1, whereas a word that verbosityOf does not
    // know keeps the record's value.
    config.getString("Sound.verbosity", text, sizeof(text), "warning");
    int32_t verbosity = 0;
    if (verbosityOf(text, &verbosity))
        settings->verbosity = verbosity;
    // getSize works on an unsigned 32-bit value while the record holds a signed one, hence the
    // copy out and back. The current count doubles as the default.
    uint32_t voices = uint32_t(settings->voices);
    config.getSize("Sound.voices", &voices, voices);
    settings->voices = int32_t(voices);
    config.getFloat("Sound.noiseFloor", &settings->noiseFloor, settings->noiseFloor);
    config.getSize("Sound.channels", &settings->channels, settings->channels);
    config.getString("Sound.driver", text, sizeof(text), "");
    settings->driver = driverOf(text);
}

const QeObjectTypeInfo* QeSoundModule::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundModule::QeSoundModule()
{
    qeSoundModuleDefaultSettings(&settings);
}

QeSoundModule::~QeSoundModule()
{
    // Also cleans up after an initialise that failed halfway, since initialise undoes nothing
    // itself. After a complete shutdown the pool is null and nothing runs twice.
    if (generalPool != nullptr)
        shutdown();
}

uint32_t QeSoundModule::eventId(uint32_t slot)
{
    return slot < kEventSlots ? emitterEventIds().events[slot] : 0;
}

uint32_t QeSoundModule::gameParameterEventId()
{
    return emitterEventIds().gameParameter;
}

uint32_t QeSoundModule::gameParameterValueId()
{
    return emitterEventIds().gameParameterValue;
}

QEerrno QeSoundModule::resolveDependencies(QeModuleSystem& system)
{
    // The required modules are tested one by one, so at the first one missing the later members
    // stay null.
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    builder = link<QeGameObjectBuilderModule>(system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo);
    if (builder == nullptr)
        return qeSetErrno(QE_EINVAL);
    events = link<QeEventModule>(system, "EventSystem", QeEventModule::typeInfo);
    if (events == nullptr)
        return qeSetErrno(QE_EINVAL);
    // These three may stay null without failing the call. getPropertyRegistry and update test for
    // that before they use theirs.
    properties = link<QePropertiesModule>(system, "Properties", QePropertiesModule::typeInfo);
    debugOsd = link<QeModule>(system, "DebugOSD", QeDebugOSDModule::typeInfo);
    input = link<QeInputSystemModule>(system, "InputSystem", QeInputSystemModule::typeInfo);
    return QE_OK;
}

QEerrno QeSoundModule::initialise()
{
    // The application link comes from resolveDependencies, which therefore has to succeed before
    // this call.
    if (application == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    QEerrno err = takePools();
    if (err == QE_OK)
        err = createContainers();
    if (err == QE_OK)
        err = registerAssetFactories();
    if (err == QE_OK)
        err = createSoundSection();
    if (err == QE_OK)
        err = registerComponentsAndNodes();
    if (err == QE_OK)
        err = registerCommands();
    if (err == QE_OK)
        err = createStringPool();
    // What the earlier steps made stays in the members; shutdown, called directly or by the
    // destructor, releases it.
    if (err != QE_OK)
        return err;
    readDebugSettings();
    // Set only once every step has succeeded. shutdown takes the drawer back before the module,
    // which owns it, goes away.
    qeSoundSetDebugDrawer(&debugDrawer);
    return QE_OK;
}

QEerrno QeSoundModule::takePools()
{
    // Checked before generalPool is taken, so a failure here leaves generalPool null and the
    // destructor with nothing to undo. The minimum itself passes: 0x96000 is 614400 bytes, and
    // 614399 is refused.
    metaPool = application->getPool("UPDATE", kMetaDataPool);
    if (metaPool == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (metaPool->getSize() < kMetaDataPoolMinimum)
        return qeSetErrno(QE_ENOMEM);
    generalPool = application->getPool("UPDATE", kGeneralPool);
    samplePool = application->getPool("UPDATE", kSampleDataPool);
    if (generalPool == nullptr || samplePool == nullptr)
        return qeSetErrno(QE_EFAULT);
    return QE_OK;
}

QEerrno QeSoundModule::createContainers()
{
    // All four are made before the one test below. If one fails, the others are already in members
    // and destroyContainers frees them.
    emitterLinks = qeNewFromPool<QeArray<QeSoundEmitterLink>>(generalPool, *generalPool);
    parameterNodes = qeNewFromPool<QeArray<QeSoundGameParameterNode*>>(generalPool, *generalPool);
    instancePool = qeNewFromPool<QeMemoryRedirect>(generalPool, *generalPool, generalPool->getSize(),
                                                   QeAllocDesc(kRedirectPool));
    streams = qeNewFromPool<QeSoundStreamSet>(generalPool, *generalPool);
    if (emitterLinks == nullptr || parameterNodes == nullptr || instancePool == nullptr || streams == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Makes room for 128 links at the start; QE_NO_MAXIMUM sets no upper bound on the array.
    if (emitterLinks->setCapacity(kEmitterLinkCapacity, QE_NO_MAXIMUM) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    return QE_OK;
}

QEerrno QeSoundModule::registerAssetFactories()
{
    QeApplicationStorage* storage = application->getStorage();
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    if (assets == nullptr)
        return qeSetErrno(QE_EFAULT);
    // The typed local tells the template which factory class to make, while the member holds only
    // the base class. It is stored before the error is tested, so shutdown sees whatever pointer
    // the call left.
    QeSoundConfigAssetFactory* config = nullptr;
    QEerrno err = qeRegisterNewAssetFactory(*assets, QE_SOUND_CONFIG_ASSET, generalPool, &config, *this);
    configFactory = config;
    if (err != QE_OK)
        return err;
    QeSoundBankAssetFactory* bank = nullptr;
    err = qeRegisterNewAssetFactory(*assets, QE_SOUND_BANK_ASSET, generalPool, &bank, *this);
    bankFactory = bank;
    if (err != QE_OK)
        return err;
    QeSoundStreamAssetFactory* stream = nullptr;
    // The stream factory is also handed the stream set, so `streams` has to exist before this call
    // and outlive the factory.
    err = qeRegisterNewAssetFactory(*assets, QE_SOUND_STREAM_ASSET, generalPool, &stream, *this, *streams);
    streamFactory = stream;
    return err;
}

QEerrno QeSoundModule::createSoundSection()
{
    // The allocator object lives in the general pool but serves the section's blocks from the
    // sample pool, aligned to 128 bytes.
    sectionAllocator = qeNewFromPool<QePoolAssetAllocator>(generalPool, samplePool, kSectionAlignment);
    if (sectionAllocator == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // getStorage is used without a test because registerAssetFactories has already failed if there
    // is none; keep that step ahead of this one.
    section = application->getStorage()->createBundleSection(generalPool, "snds", sectionAllocator, kSectionSize,
                                                             kSectionBudget);
    return section != nullptr ? QE_OK : qeSetErrno(QE_EFAULT);
}

QEerrno QeSoundModule::registerComponentsAndNodes()
{
    QeGameObjectDefinitions* definitions = builder->getDefinitions();
    // Missing definitions, like a missing node registry below, are not an error: that registration
    // is skipped and initialise goes on.
    if (definitions != nullptr) {
        const QEerrno err = qeRegisterSoundComponents(definitions->factories, *generalPool, this);
        if (err != QE_OK)
            return err;
    }
    QeEventNodeFactoryRegistry* registry = events->getNodeRegistry();
    return registry != nullptr ? qeRegisterSoundEventNodes(*registry, *generalPool, this) : QE_OK;
}

QEerrno QeSoundModule::registerCommands()
{
    static const QeConsoleCommandSpec kCommands[] = {
        {"svr", "", "Print voice report", &onVoiceReport},
        {"sdr", "", "Toggle sound debug rendering", &onToggleDebugRendering},
        {"sdrf", "%d<flags>", "Set sound debug rendering flags", &onSetDebugRenderingFlags},
        {"spu", "%d<enable>", "Set sound property updating flag", &onSetPropertyUpdating},
        {"sldr", "%^s<listener ID> %u<enable>", "Set sound listener debug rendering", &onSetListenerDebugRendering},
        {"sodrf", "%^s<sound object ID> %u<flags>", "Set sound object debug rendering flags",
         &onSetObjectDebugRenderingFlags},
        {"sedrf", "%^s<emitter name> %u<flags>", "Set sound emitter debug rendering flags",
         &onSetEmitterDebugRenderingFlags},
        {"set_sound_diagnostic_verbosity", "%s[detail|warning|error]", "Set the sound diagnostic verbosity",
         &onSetDiagnosticVerbosity},
        {"set_sound_speaker_mode", "%s[stereo|5.1|7.1]", "Set the sound speaker mode", &onSetSpeakerMode},
        {"get_sound_speaker_mode", "", "Get the sound speaker mode", &onGetSpeakerMode},
    };
    if (!QeDebugConsole::isInitialised())
        return QE_OK; // no console in this program: the commands are simply not offered
    // `this` is the context each command receives and also the key shutdown unregisters them by,
    // so both calls must pass the same pointer.
    const QEerrno err = qeRegisterConsoleCommands(kCommands, sizeof(kCommands) / sizeof(kCommands[0]), this);
    if (err != QE_OK)
        return err;
    commandsRegistered = true;
    return QE_OK;
}

QEerrno QeSoundModule::createStringPool()
{
    const QeConfig* config = application->getConfig();
    uint32_t size = 0;
    if (config != nullptr)
        config->getSize("Sound.stringPoolSize", &size, 0);
    // An absent or zero size means no diagnostic strings are wanted; both members stay null and
    // the step succeeds.
    if (size == 0)
        return QE_OK;
    // Until the heap object exists nothing owns this block, so the failure path below returns it
    // by hand. Afterwards the heap gives it back when it is deleted.
    void* block = generalPool->allocate(size, 16);
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    stringPool = qeNewFromPool<QeMemoryHeap>(generalPool, block, size,
                                             QeHeapDesc(QeAllocDesc(kStringPool), kStringPoolFragment), generalPool);
    if (stringPool == nullptr) {
        generalPool->deallocate(block);
        return qeSetErrno(QE_ENOMEM);
    }
    // The table is given a quarter of the byte size: 4096 bytes give 1024. If this allocation
    // fails, the heap stays in its member for destroyStringPool.
    stringTable = qeNewFromPool<QeSoundStringTable>(generalPool, *generalPool, *stringPool, size / 4);
    if (stringTable == nullptr)
        return qeSetErrno(QE_ENOMEM);
    qeSoundSetStringTable(stringTable);
    return QE_OK;
}

void QeSoundModule::readDebugSettings()
{
    const QeConfig* config = application->getConfig();
    if (config == nullptr)
        return;
    // The key can only switch rendering on; false leaves debugRendering as it was.
    bool startsOn = false;
    config->getBool("Sound.debugRenderingStartsOn", &startsOn, false);
    if (startsOn)
        debugRendering = true;
    int32_t flags = 0;
    if (config->getInt("Sound.debugRenderingFlags", &flags, 0) == QE_OK) {
        globalDebugFlags = uint32_t(flags);
        qeSoundSetGlobalMode(globalDebugFlags);
    }
}

QEerrno QeSoundModule::createSoundSystem(const QeDataBlock& configuration)
{
    // Only the first configuration counts. A later one is accepted without being read until
    // destroySoundSystem has run.
    if (initialised)
        return QE_OK;
    if (application != nullptr && application->getConfig() != nullptr)
        qeSoundModuleReadSettings(*application->getConfig(), &settings);
    // The document is read twice, each time through a new stream that starts at its beginning:
    // here for the runtime settings, which override the engine's values, and after start-up for
    // the lists. A failed read here is only traced, and start-up goes on with the settings as they
    // stand.
    QeMemoryReadStream runtime(configuration);
    const QEerrno read = qeSoundReadRuntimeSettings(runtime, *generalPool, settings);
    if (read != QE_OK)
        qeTrace("SoundModule: the configuration's runtime settings were not read (%d)\n", int(read));
    soundSystemInitialise(settings, configuration.data, *generalPool, *metaPool, *instancePool, getPropertyRegistry());
    // Start-up reports through this status, not through a return value. On failure the system is
    // shut down and `initialised` stays false, so another configuration can be tried.
    const QEerrno status = QEerrno(qeSoundTakeStatus());
    if (status != QE_OK) {
        soundSystemShutdown();
        return status;
    }
    QeMemoryReadStream lists(configuration);
    const QEerrno err = qeSoundLoadConfigStream(lists);
    // QE_ENOSYS (78) means there is no sound system to fill and counts as success, as it does in
    // destroySoundSystem.
    if (err != QE_OK && err != QE_ENOSYS) {
        qeTrace("SoundModule: the sound configuration was not read (%d)\n", int(err));
        soundSystemShutdown();
        return err;
    }
    initialised = true;
    return QE_OK;
}

bool QeSoundModule::destroySoundSystem()
{
    if (!initialised)
        return true;
    // Asked before anything is torn down, because the return value rests on this answer; the
    // status taken after the shut-down is dropped.
    const QEerrno teardown = qeSoundQueryTeardownStatus();
    // The horn's game object belongs to the sound system, so it is released while that still runs.
    retireTestGameObject();
    soundSystemShutdown();
    qeSoundTakeStatus();
    initialised = false;
    return teardown == QE_OK || teardown == QE_ENOSYS;
}

QEerrno QeSoundModule::loadBank(QeStream& stream, const uint64_t* bankId, QeSoundSampleSource* samples)
{
    return qeSoundLoadBankStream(stream, *bankId, samples);
}

QeSoundSampleSource* QeSoundModule::getSamples() const
{
    return streams;
}

QePropertyRegistry* QeSoundModule::getPropertyRegistry() const
{
    return properties != nullptr ? properties->getRegistry() : nullptr;
}

QEerrno QeSoundModule::update(const QeFrameTiming&)
{
    // Comes before the `initialised` test because the configuration asset that starts the sound
    // system arrives through this section. Stepped only afterwards, the section could never
    // deliver it.
    if (section != nullptr)
        section->update();
    if (!initialised)
        return QE_OK;
    soundSystemUpdate();
    if (debugRendering)
        qeSoundDebugRender(0);
    // Without an input system both presses read as false, but the sequence is still stepped so
    // that a finished horn object is destroyed.
    QeInputSystem* system = input != nullptr ? input->getInputSystem() : nullptr;
    const bool held = system != nullptr && system->isActionPressed(QE_INPUT_DEFAULT_PLAYER, s_debugActions.reportHeld);
    const bool release =
        system != nullptr && system->isActionPressed(QE_INPUT_DEFAULT_PLAYER, s_debugActions.reportRelease);
    stepDebugSequence(held, release);
    return QE_OK;
}

bool QeSoundModule::stepDebugSequence(bool reportHeld, bool reportRelease)
{
    // At most one branch runs per step. With a hold of 10 set on step N, steps N+1 to N+10 count
    // it down to 0, and N+11 is the first that may destroy the object, once it has no sounds left.
    // The hold keeps a horn that has only just been asked for from being taken for a finished one.
    const bool complete = debugSequence.step(reportHeld, reportRelease);
    if (complete)
        playHorn();
    else if (testHoldFrames > 0)
        --testHoldFrames;
    else if (!testGameObject.isEmpty() && testGameObject.get()->getSoundCount() == 0)
        qeSoundDestroyGameObject(&testGameObject);
    // Reports that the input sequence completed, even if playHorn found no event to play.
    return complete;
}

void QeSoundModule::playHorn()
{
    QeSoundEventDescriptionHandle horn;
    // A configuration without this event makes the horn a silent no-op; the hold count is then
    // left alone.
    if (qeSoundFindEvent(horn, qeSoundEventNameHash("Play_Horn_01")) != QE_OK || !horn.isValid())
        return;
    // An object left from an earlier horn is reused, and the hold starts again at 10.
    if (testGameObject.isEmpty() && qeSoundCreateGameObject(&testGameObject) != QE_OK)
        return;
    testGameObject.get()->playEvent(horn);
    testHoldFrames = kHornHoldFrames;
}

void QeSoundModule::retireTestGameObject()
{
    qeSoundReleaseGameObject(&testGameObject);
    testHoldFrames = 0;
}

QEerrno QeSoundModule::addEmitterLink(QeSoundGameObject* gameObject, const uint8_t objectId[16])
{
    QeSoundEmitterLink entry;
    entry.gameObject = gameObject;
    // The id is copied, so the caller's 16 bytes need not outlive the call, but the game object is
    // kept as a bare pointer. Whoever adds a link must call removeEmitterLinks before that object
    // dies. Duplicates are not looked for.
    memcpy(entry.objectId, objectId, sizeof(entry.objectId));
    return emitterLinks->pushBack(entry);
}

QEerrno QeSoundModule::removeEmitterLinks(QeSoundGameObject* gameObject)
{
    // Transitions hold the game object's pointer too, so they end first, and they do so even when
    // no link is found below.
    for (QeSoundGameParameterNode* node : *parameterNodes)
        node->removeTransitionsOf(gameObject);
    for (uint32_t i = 0; i < emitterLinks->size(); ++i) {
        if ((*emitterLinks)[i].gameObject == gameObject)
            return emitterLinks->eraseAt(i);
    }
    return QE_ENOENT;
}

QEerrno QeSoundModule::findListener(const char* name, QeSoundListenerDescription** out)
{
    return qeSoundGetManagers().listeners->find(qeSoundEventNameHash(name), out);
}

QEerrno QeSoundModule::addParameterNode(QeSoundGameParameterNode* node)
{
    // The array exists only between initialise and shutdown. Outside that span adding fails, while
    // removing does nothing, so a node may outlive the containers.
    return parameterNodes != nullptr ? parameterNodes->pushBack(node) : qeSetErrno(QE_EDOOFUS);
}

void QeSoundModule::removeParameterNode(QeSoundGameParameterNode* node)
{
    if (parameterNodes != nullptr)
        parameterNodes->removeValue(node);
}

QEerrno QeSoundModule::shutdown()
{
    // Another drawer may have been set since, and that one is left in place.
    if (qeSoundGetDebugDrawer() == &debugDrawer)
        qeSoundSetDebugDrawer(nullptr);
    if (initialised) {
        // Needs the managers, so it has to come before the sound system is shut down.
        qeSoundGetManagers().events->clear();
        destroySoundSystem();
    }
    // destroySoundSystem has already done this if the system was running; the second call covers a
    // module whose sound system never started.
    retireTestGameObject();
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    // Nodes and components made from here on must not reach a module whose members are about to be
    // freed.
    qeDetachSoundEventNodes(this);
    qeDetachSoundComponents(this);
    destroyStringPool();
    destroySection();
    const QEerrno err = unregisterAssetFactories();
    // Stops with the containers and generalPool still in place, because a factory that is still
    // registered may use them. A second shutdown, at the latest the destructor's, tries again from
    // there.
    if (err != QE_OK)
        return err;
    destroyContainers();
    generalPool = nullptr;
    return QE_OK;
}

void QeSoundModule::destroyStringPool()
{
    // The sound system's pointer to the table is cleared first, then the table goes before the
    // heap it was built on.
    if (stringTable != nullptr)
        qeSoundSetStringTable(nullptr);
    qeDeleteFromPoolAndNull(generalPool, stringTable);
    qeDeleteFromPoolAndNull(generalPool, stringPool); // its block goes back to the general pool
}

void QeSoundModule::destroySection()
{
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    // The loader must let go of the section before its memory is freed. The section in turn goes
    // before the allocator it was created with.
    if (section != nullptr && storage != nullptr && storage->getBundleLoader() != nullptr)
        storage->getBundleLoader()->removeSection(section);
    qeDeleteFromPoolAndNull(generalPool, section);
    qeDeleteFromPoolAndNull(generalPool, sectionAllocator);
}

QEerrno QeSoundModule::unregisterAssetFactories()
{
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    // Holds the members' addresses, not their values, so that deleting a factory also nulls its
    // member. After an error, a repeated call skips those already gone and resumes at the one that
    // failed.
    QeSoundAssetFactory** factories[] = {&configFactory, &bankFactory, &streamFactory};
    for (QeSoundAssetFactory** factory : factories) {
        if (*factory == nullptr)
            continue;
        if (assets != nullptr) {
            // Unregistering comes before deletion, so the asset system is never left with a freed
            // factory. Without an asset system the factory is simply deleted.
            const QEerrno err = assets->unregisterFactory(*factory);
            if (err != QE_OK)
                return err;
        }
        qeDeleteFromPoolAndNull(generalPool, *factory);
    }
    return QE_OK;
}

void QeSoundModule::destroyContainers()
{
    // Runs after the factories are gone, since the stream factory was given a reference to this
    // set. All four were made from generalPool, so shutdown nulls that pointer only afterwards.
    qeDeleteFromPoolAndNull(generalPool, streams);
    qeDeleteFromPoolAndNull(generalPool, instancePool);
    qeDeleteFromPoolAndNull(generalPool, parameterNodes);
    qeDeleteFromPoolAndNull(generalPool, emitterLinks);
}

} // namespace qevo
