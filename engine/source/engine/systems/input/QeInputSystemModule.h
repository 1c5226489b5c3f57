// The input module (listed as "InputSystem", type record "InputModule"): builds the input system,
// adds the device libraries the "InputLibs" settings ask for with their default action maps,
// keeps the player slots and the default device assignment, and once per update polls the
// devices and updates every binding. Objects (the "Input" component), flow graphs (the assign
// and debug nodes), scripts ("__input", "ActionID"), the console ("assign_input",
// "unassign_input") and world archives (chunk "inpt") reach input through it.
//
// Threads: set-up, shutdown, the update and every call below run on the module's thread (the
// update thread). Device libraries report connections on their own threads; the listeners that
// hear them take the slot lock, which every reader and writer of the slots' sources holds too
// (lock order: the input system's listener lock, the slot lock, then its player and preset locks).
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeActionMapAssetFactory;
class QeApplicationServices;
class QeDSTAssetSystem;
class QeDebugInputNode;
class QeEventModule;
class QeGameComponent;
class QeGameObjectBuilderModule;
class QeIAllocPool;
class QeInputComponent;
class QeInputDefaultAssignment;
class QeInputPlayerSlot;
class QeInputSystem;
class QeUIMenuInput;
class QeLengthValueSerialiser;
class QeScriptSystemModule;
class QeStorageManager;
struct QeConsoleArgList;
struct QeInputSourceRef;

// What the "ActionID" script class allocates from: the module's pool.
struct QeInputScriptContext {
    QeIAllocPool* pool;
};

class QeInputSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "InputModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeInputSystemModule() override;

    // Set before initialise by whoever creates the module without an application (tests);
    // otherwise the pool is "IXO_INPUT_SYSTEM" of "UPDATE" and the asset system and storage
    // manager are the application's.
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setStorageManager(QeStorageManager* manager) { storage = manager; }

    // "Application" is required (22 when missing or of another type); "ScriptSystem",
    // "GameObjectBuilder" and "EventSystem" are linked when present with their types.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Builds everything in the fixed order; the first failure ends it (12 without memory, 6
    // when an enabled library or its default action map fails, 14 without a pool).
    QEerrno initialise() override;
    // Polls the devices, updates the bindings, runs the console's input step and the debug
    // nodes. 0.
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    void feedConsole(float realDelta);
    // Tears down in reverse; a failed player release or factory removal ends it with its code.
    QEerrno shutdown() override;

    bool isActionPressed(uint32_t playerKey, QeInputActionIdWrapper action);

    // Links the first input component of that instance name (or object id) to the slot, then,
    // given a preset, binds the preset's device (by name: only for a device index other than 0;
    // by id: always) and applies the preset. 2 for an unknown slot or component, 88 for an
    // unknown preset, 19 when no device of the preset's kind is there, else the first failure.
    QEerrno assignByInstanceName(uint32_t slotNumber, const char* instanceName, const char* presetName,
                                 uint32_t deviceIndex);
    QEerrno assignByObjectId(uint32_t slotNumber, const uint8_t objectId[16], const char* presetName,
                             uint32_t deviceIndex);
    // Links `component`, one of the module's, to the slot; the slot keeps its devices and
    // preset. 2 for an unknown slot or component.
    QEerrno assignComponent(uint32_t slotNumber, const QeInputComponent& component);
    // Clears the link of the first component of the slot with that name (or id); 2 when there
    // is no such slot or component.
    QEerrno unassignByInstanceName(uint32_t slotNumber, const char* instanceName);
    QEerrno unassignByObjectId(uint32_t slotNumber, const uint8_t objectId[16]);

    // Chunk "inpt": the count of assigned components, then each one's object id and slot number.
    // Reading assigns each entry again with "Preset1" and device 0; it stops at the first entry
    // that cannot be read, so a damaged count never runs long. The close failure, else the
    // last read or write failure, else 0.
    QEerrno writeChunk(QeLengthValueSerialiser& visitor);
    QEerrno readChunk(QeLengthValueSerialiser& visitor);

    // Reads a whole action-map file into the presets (without preset listeners); the storage's
    // code when it cannot be read, 0 otherwise (a malformed document included).
    QEerrno loadActionMapFile(const char* path);
    // Unregisters and destroys the 'ACTM' factory; the asset system's code keeps it.
    QEerrno removeAssetFactory();

    // The component list: 22 for a component of another type, 12 without a list or room.
    QEerrno addComponent(QeGameComponent* component);
    void removeComponent(QeInputComponent* component); // also unlinks nothing else
    QEerrno addDebugNode(QeDebugInputNode* node);
    void removeDebugNode(QeDebugInputNode* node);

    QeInputSystem* getInputSystem() const { return input; }
    QeIAllocPool* getPool() const { return pool; }
    uint32_t getSlotCount() const { return slots != nullptr ? slots->size() : 0; }
    QeInputPlayerSlot* getSlot(uint32_t number) const;
    // The slot number holding the source, or -1.
    int32_t findSlotOf(const QeInputSourceRef& source);
    // Under the slot lock, the source slot `number` holds and its player's key; false for an
    // unknown slot or one without a source (the outputs are then left alone).
    bool copySlotSource(uint32_t number, QeInputSourceRef* source, uint32_t* playerKey);
    QeInputDefaultAssignment* getDefaultAssignment() const { return defaultAssignment; }
    uint32_t getComponentCount() const { return components != nullptr ? components->size() : 0; }
    QeArray<uint32_t>* getTextBuffer() const { return textBuffer; }
    QeActionMapAssetFactory* getAssetFactory() const { return assetFactory; }

private:
    typedef bool (*ComponentMatch)(const QeInputComponent& component, const void* key);
    QEerrno addLibraries();
    QEerrno addLibrary(const char* setting, uint32_t libraryClass, void* creationWord, const char* mapFile);
    QEerrno createAssetFactory();
    QEerrno bindScript();
    void unbindScript();
    QEerrno createSlots();
    QEerrno assign(uint32_t slotNumber, ComponentMatch match, const void* key, const char* presetName,
                   uint32_t deviceIndex, bool bindAnyDevice);
    QEerrno unassign(uint32_t slotNumber, ComponentMatch match, const void* key);
    void postControllerMessage(bool connected, const QeInputSourceRef& source);
    static void onBinding(void* self, uint32_t bound, uint32_t playerKey, const QeInputSourceRef& source);
    static QEerrno onAssignInput(const QeConsoleArgList& args, void* context);
    static QEerrno onUnassignInput(const QeConsoleArgList& args, void* context);

    QeApplicationServices* application = nullptr;
    QeScriptSystemModule* scriptSystem = nullptr;
    QeGameObjectBuilderModule* gameObjectBuilder = nullptr;
    QeEventModule* eventSystem = nullptr;
    QeIAllocPool* pool = nullptr;                  // "IXO_INPUT_SYSTEM" of "UPDATE"
    QeDSTAssetSystem* assets = nullptr;            // null: no 'ACTM' factory is registered
    QeStorageManager* storage = nullptr;           // null: no default map can be read
    QeInputSystem* input = nullptr;                // owned, from pool
    QeUIMenuInput* menuInput = nullptr;            // owned, from pool: the UI scenes' input while the module runs
    QeActionMapAssetFactory* assetFactory = nullptr; // owned, from pool; registered while set
    QeArray<uint32_t>* textBuffer = nullptr;       // owned, from pool: typed characters
    QeInputScriptContext* scriptContext = nullptr; // process-wide; its pool is ours while we run
    QeArray<QeInputPlayerSlot*>* slots = nullptr;  // owned with its slots, from pool
    QeArray<QeInputComponent*>* components = nullptr;   // every live input component
    QeInputDefaultAssignment* defaultAssignment = nullptr; // owned, from pool; may stay null
    QeArray<QeDebugInputNode*>* debugNodes = nullptr;   // the live debug-input nodes
    QeCriticalSection slotLock;
    bool bindingListenerAdded = false;
    bool scriptBound = false;
};

} // namespace qevo
