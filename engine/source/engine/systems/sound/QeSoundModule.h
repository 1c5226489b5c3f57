// The sound module (listed as "SoundModule"): puts the sound system into the module system. It
// takes the sound pools, registers the 'SNDC', 'SNDB' and 'SNDS' asset factories with their
// "snds" bundle section, starts the sound system from the first sound configuration asset and
// updates it once a frame, registers the sound components and event-graph nodes, keeps the
// emitter links (the sound game objects event-graph nodes may address by world-object id) and
// offers the sound console commands.
//
// Threads: everything here, the factories (the "snds" section is stepped by this module's
// update), the components, the nodes and the commands run on the update thread.
#pragma once
#include "architecture/high_level/sound/QeSoundSettings.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/sound/QeSoundDebugSequence.h"
#include "engine/systems/sound/QeSoundDebugDrawing.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeBundleSection;
class QeConfig;
class QeEventModule;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeInputSystemModule;
class QeMemoryHeap;
class QeMemoryRedirect;
class QePoolAssetAllocator;
class QePropertiesModule;
class QePropertyRegistry;
class QeSoundAssetFactory;
class QeSoundGameParameterNode;
class QeSoundSampleSource;
class QeSoundStreamSet;
class QeSoundStringTable;
class QeStream;
struct QeConsoleArgList;
struct QeDataBlock;
class QeSoundListenerDescription;

// A sound game object that event-graph nodes may address by its world object's 16-byte id.
struct QeSoundEmitterLink {
    QeSoundGameObject* gameObject;
    uint8_t objectId[16];
};

// The sound system's record as the module fills it before creation: the engine settings' values,
// then the configuration document's runtime block over them.
void qeSoundModuleDefaultSettings(QeSoundSettings* settings);
// "Sound.verbosity", "Sound.voices", "Sound.noiseFloor", "Sound.channels" and "Sound.driver";
// an absent key keeps the record's value (the driver's default is the empty text, 0).
void qeSoundModuleReadSettings(const QeConfig& config, QeSoundSettings* settings);

class QeSoundModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The pools of heap context "UPDATE" and their smallest sizes.
    static constexpr const char* kSampleDataPool = "IXO_SOUND_SAMPLE_DATA_HEAP";
    static constexpr const char* kMetaDataPool = "IXO_SOUND_META_DATA";
    static constexpr const char* kGeneralPool = "IXO_SOUND_GENERAL";
    static constexpr uint32_t kMetaDataPoolMinimum = 0x96000; // bytes
    static constexpr uint32_t kEmitterLinkCapacity = 128;
    static constexpr uint32_t kEventSlots = 20; // "Event %02u" of an emitter, 1 to 20

    QeSoundModule();
    ~QeSoundModule() override;

    // "Application", "GameObjectBuilder" and "EventSystem" in this order (22 at the first one
    // missing); "Properties", "DebugOSD" and "InputSystem" when present.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // The first failure: 14 a missing pool or no "snds" section, 12 a meta-data pool below
    // kMetaDataPoolMinimum or a failed allocation, a factory registration's code.
    QEerrno initialise() override;
    // Steps the "snds" section; with the sound system, its frame and the debug input sequence. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    // The first factory unregistration error, else 0.
    QEerrno shutdown() override;

    // The sound system from a configuration document (the first 'SNDC' asset's data): the
    // settings, the system, then the document's lists. 0 or 78 (no sound system, accepted);
    // another code when the system refused the configuration (it is shut down again).
    QEerrno createSoundSystem(const QeDataBlock& configuration);
    // Shuts the sound system down when it runs; false when the tear-down status was a failure
    // other than 78.
    bool destroySoundSystem();
    bool isInitialised() const { return initialised; }

    // The bank reader's code for the bank document in `stream` under the 64-bit asset id; its
    // samples are the 'SNDS' assets loaded so far. 78: no sound system (nothing is read).
    QEerrno loadBank(QeStream& stream, const uint64_t* bankId, QeSoundSampleSource* samples);
    QeSoundSampleSource* getSamples() const;

    // The append's code.
    QEerrno addEmitterLink(QeSoundGameObject* gameObject, const uint8_t objectId[16]);
    // Ends every game-parameter transition of the game object, then removes its first link; 2
    // when it has none.
    QEerrno removeEmitterLinks(QeSoundGameObject* gameObject);
    const QeArray<QeSoundEmitterLink>& getEmitterLinks() const { return *emitterLinks; }
    // The listener of the sound configuration with the name's id; 2 when none.
    QEerrno findListener(const char* name, QeSoundListenerDescription** out);

    QEerrno addParameterNode(QeSoundGameParameterNode* node);
    void removeParameterNode(QeSoundGameParameterNode* node);
    QeArray<QeSoundGameParameterNode*>* getParameterNodes() const { return parameterNodes; }

    // The general pool (components and nodes allocate their game objects' records there).
    QeIAllocPool* getGeneralPool() const { return generalPool; }
    QePropertyRegistry* getPropertyRegistry() const;
    QeBundleSection* getSection() const { return section; }
    QeSoundSettings& getSettings() { return settings; }
    uint32_t getGlobalDebugFlags() const { return globalDebugFlags; }
    bool isDebugRendering() const { return debugRendering; }

    // The ids an emitter's events arrive with: "sound_event_01" to "sound_event_20", the
    // game-parameter event "sound_gp_01" and its data value "sound_gpv_01".
    static uint32_t eventId(uint32_t slot); // slot 0 to kEventSlots - 1
    static uint32_t gameParameterEventId();
    static uint32_t gameParameterValueId();

    // One update of the debug input sequence with this frame's presses of its two actions; true
    // when it played the horn.
    bool stepDebugSequence(bool reportHeld, bool reportRelease);
    bool hasTestGameObject() const { return !testGameObject.isEmpty(); }

    // Console commands (context: the module).
    static QEerrno onVoiceReport(const QeConsoleArgList& args, void* context);
    static QEerrno onToggleDebugRendering(const QeConsoleArgList& args, void* context);
    static QEerrno onSetDebugRenderingFlags(const QeConsoleArgList& args, void* context);
    static QEerrno onSetPropertyUpdating(const QeConsoleArgList& args, void* context);
    static QEerrno onSetListenerDebugRendering(const QeConsoleArgList& args, void* context);
    static QEerrno onSetObjectDebugRenderingFlags(const QeConsoleArgList& args, void* context);
    static QEerrno onSetEmitterDebugRenderingFlags(const QeConsoleArgList& args, void* context);
    static QEerrno onSetDiagnosticVerbosity(const QeConsoleArgList& args, void* context);
    static QEerrno onSetSpeakerMode(const QeConsoleArgList& args, void* context);
    static QEerrno onGetSpeakerMode(const QeConsoleArgList& args, void* context);

private:
    QEerrno takePools();
    QEerrno createContainers();
    QEerrno registerAssetFactories();
    QEerrno createSoundSection();
    QEerrno registerComponentsAndNodes();
    QEerrno registerCommands();
    QEerrno createStringPool();
    void readDebugSettings();
    void playHorn();
    void retireTestGameObject();
    QEerrno setDebugProperty(const char* path, const void* bytes, uint32_t size);
    QEerrno unregisterAssetFactories();
    void destroySection();
    void destroyStringPool();
    void destroyContainers();

    QeApplicationServices* application = nullptr;
    QeGameObjectBuilderModule* builder = nullptr;
    QePropertiesModule* properties = nullptr; // null without the "Properties" module
    QeModule* debugOsd = nullptr;
    QeEventModule* events = nullptr;
    QeInputSystemModule* input = nullptr; // null without the "InputSystem" module

    QeIAllocPool* samplePool = nullptr; // "IXO_SOUND_SAMPLE_DATA_HEAP": the "snds" section's blocks
    QeIAllocPool* metaPool = nullptr;   // "IXO_SOUND_META_DATA": configuration and bank descriptions
    QeIAllocPool* generalPool = nullptr; // "IXO_SOUND_GENERAL": everything the module makes
    QeMemoryRedirect* instancePool = nullptr; // "INSTANCES_REDIRECT_POOL" over the general pool
    QeMemoryHeap* stringPool = nullptr;       // "SOUND_DIAGNOSTIC_STRING_POOL"; null when not asked for
    QeSoundStringTable* stringTable = nullptr;

    QeSoundAssetFactory* configFactory = nullptr; // 'SNDC'
    QeSoundAssetFactory* bankFactory = nullptr;   // 'SNDB'
    QeSoundAssetFactory* streamFactory = nullptr; // 'SNDS'
    QeSoundStreamSet* streams = nullptr;          // the loaded 'SNDS' assets, which banks' samples name
    QePoolAssetAllocator* sectionAllocator = nullptr;
    QeBundleSection* section = nullptr;

    QeSoundSettings settings; // handed to the sound system, which keeps reading it
    uint32_t globalDebugFlags = 0;
    bool debugRendering = false;
    QeSoundModuleDebugDrawer debugDrawer; // given to the sound system while the module is initialised
    bool initialised = false; // the sound system exists
    bool commandsRegistered = false;

    QeArray<QeSoundEmitterLink>* emitterLinks = nullptr;       // from the general pool
    QeArray<QeSoundGameParameterNode*>* parameterNodes = nullptr; // the live nodes

    QeSoundDebugSequence debugSequence;
    QeSoundGameObjectRef testGameObject; // the horn's, made on first use
    uint32_t testHoldFrames = 0;
};

} // namespace qevo
