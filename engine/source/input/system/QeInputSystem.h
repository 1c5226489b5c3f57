// The centre of input: the device libraries, the presets read from action-map documents, one
// live action map per player and the default map (key 0xFFFFFFFF) to which every connecting
// device is bound, plus the listeners told about bindings and new presets.
//
// Locking: the player lock guards the players and everything inside their maps; the preset lock
// guards the preset list. Lock order is player, then preset, never the reverse. Listeners are
// called with neither held, on the thread of the operation that caused them, one call at a time
// (a listener lock, never taken under the other two, serialises them). Presets are only ever
// added and never move, so a preset pointer stays valid for the system's life.
#pragma once
#include "base/core/containers/QeCallbackPair.h"
#include "base/core/threads/QeCriticalSection.h"
#include "input/system/QeInputActionMap.h"
#include "input/system/QeInputDevice.h"

namespace qevo {

class QeIXmlReader;
class QeInputMouseState;

constexpr uint32_t QE_INPUT_DEFAULT_PLAYER = 0xFFFFFFFFu;

// The device library classes addDeviceLibrary can make, with the creation word each takes.
enum QeInputLibraryClass : uint32_t {
    QE_INPUT_LIBRARY_KEYBOARD = 0,     // QeInputDeviceKeyboardWin; word: the QeWindow (may be null)
    QE_INPUT_LIBRARY_MOUSE = 1,        // QeInputDeviceMouseWin; word: the QeWindow (may be null)
    QE_INPUT_LIBRARY_DIRECT_INPUT = 2, // QeInputDeviceDirectInput; word: the window handle (may be null)
    QE_INPUT_LIBRARY_XINPUT = 3,       // QeInputDeviceXInput; word unused
};

// bound: 1 bound, 0 unbound.
typedef void (*QeInputBindingCallback)(void* userData, uint32_t bound, uint32_t playerKey, const QeInputSourceRef& source);
// added is always 1; kind points at the preset's own kind id.
typedef void (*QeInputPresetCallback)(void* userData, uint32_t added, QeInputActionIdWrapper preset,
                                      const QeInputActionIdWrapper* kind);

class QeInputSystem {
public:
    // Everything the system holds comes from pool, which must be safe for every thread that
    // calls the system.
    explicit QeInputSystem(QeIAllocPool& pool);
    ~QeInputSystem(); // shutdown
    QeInputSystem(const QeInputSystem&) = delete;
    QeInputSystem& operator=(const QeInputSystem&) = delete;

    // Destroys the libraries (which may still report disconnections), then presets and maps.
    void shutdown();
    QeIAllocPool& getPool() const { return *pool; }

    // --- Device libraries (added at start-up, before other threads use the system).
    // Takes ownership of a library allocated from this system's pool and initialises it with the
    // system's listeners. 37 when a library of that name is present, else the library's own
    // error; on failure the library is destroyed. 12 when the list cannot grow.
    QEerrno addLibrary(QeInputDevice* library);
    // Makes a library of the class from this system's pool and adds it as addLibrary does: 12
    // when it cannot be allocated, 22 for an unknown class, else addLibrary's codes.
    QEerrno addDeviceLibrary(QeInputLibraryClass libraryClass, void* creationWord);
    QeInputDevice* findLibrary(QeInputActionIdWrapper name) const;
    const QeInputLibraryList& getLibraries() const { return libraries; }
    // Polls every library in order with the real seconds since the previous input update.
    QEerrno pollDevices(double seconds);
    // Empties out, then appends every library's sources; 88 when a listing fails (the others
    // are still listed).
    QEerrno listSources(QeArray<QeInputSourceRef>& out);
    bool supportsVibration(const QeInputSourceRef& source);
    void setVibration(const QeInputSourceRef& source, float left, float right); // 0 to 1
    void setTextSink(QeInputTextSink* sink);
    // Keeps the mouse library's state for cursor reads; 6 when no set-up mouse library is listed.
    QEerrno attachMouse();
    QeInputMouseState* getMouseState() const { return mouseState; } // null until attachMouse

    // --- Players. Queries on a player without a map read 0 or false.
    // The lowest free key from 0 gets a new empty map; 88 when every key is taken.
    QEerrno addPlayer(uint32_t* outKey);
    // 22 for the default map, 2 when absent; listeners hear (0, key, source) for each source the
    // map had bound.
    QEerrno releasePlayer(uint32_t key);
    QEerrno clearActions(uint32_t key); // removes every action; 2 when absent
    // The live map under key n when n is below the number of maps (default included); null
    // otherwise. Reading through it takes no lock and may see a map mid-update.
    QeInputActionMap* playerMap(uint32_t n);
    float getActionValue(uint32_t player, QeInputActionIdWrapper action);
    bool isActionDown(uint32_t player, QeInputActionIdWrapper action);
    bool isActionPressed(uint32_t player, QeInputActionIdWrapper action);
    bool isActionReleased(uint32_t player, QeInputActionIdWrapper action);
    // Updates every map in key order, the default map last; the first error.
    QEerrno updateBindings();
    // Binds the source to every unbound binding its library accepts; no listener is called.
    // 2 when the key has no map, 19 for an invalid source.
    QEerrno bindSource(uint32_t key, const QeInputSourceRef& source);
    // Rebuilds the map from every available source with the greatest-priority preset of its
    // kind; listeners hear the sources lost, then those gained. 2 when the key has no map.
    QEerrno assignAllSources(uint32_t key);

    // --- Presets (only ever added).
    // Opens the reader and appends every map of the document whose name is new (later ones of a
    // known name are dropped); *outLastIndex is the index of the last appended (0 when none).
    // Preset listeners hear each kind of each appended map. 0 unless the open fails.
    QEerrno readActionMaps(QeIXmlReader& reader, uint32_t* outLastIndex);
    // The same without listeners; the result is that of the last map read: 0, 37 for a known
    // name, 12 when the list could not grow.
    QEerrno readActionMapsLocked(QeIXmlReader& reader);
    uint32_t presetCount();
    const QeInputActionMap* presetAt(uint32_t index); // null past the end
    // Copies the kinds of the preset named `name` into out; 2 when there is none.
    QEerrno presetDeviceKinds(QeInputActionIdWrapper name, QeArray<QeInputActionIdWrapper>& out);
    // The greatest-priority preset for the kind (the first of equals; priority 0 never); null id
    // when none.
    QeInputActionIdWrapper bestPresetName(QeInputActionIdWrapper kind);
    // Fills *source for the preset's first kind: with no source available only its kind word,
    // else the first available source of that kind. 88 without such a preset, kind or source.
    QEerrno findPresetSource(const char* presetName, QeInputSourceRef* source);
    // Empties the player's binding lists and merges the preset in with replace; binds nothing.
    // 2 when the player or the preset is absent.
    QEerrno applyPreset(uint32_t key, QeInputActionIdWrapper preset);

    // --- Listeners.
    bool addBindingListener(QeInputBindingCallback callback, void* userData);    // false when present
    bool removeBindingListener(QeInputBindingCallback callback, void* userData); // false when absent
    QEerrno addPresetListener(QeInputPresetCallback callback, void* userData);   // 12
    QEerrno removePresetListener(QeInputPresetCallback callback, void* userData); // 2 when absent

    // A library's report that a device arrived or left: the default map gets the least-priority
    // preset of the device's kind bound to it, or loses every binding to it (every binding at
    // all when the source is not valid). Players' own maps are not touched.
    void onSourceConnection(bool connected, const QeInputSourceRef& source);

private:
    struct Player {
        uint32_t key;
        QeInputActionMap* map; // owned, from pool
    };
    enum PresetRule { GREATEST_PRIORITY, LEAST_PRIORITY };

    uint32_t playerIndex(uint32_t key) const; // lower bound in players
    QeInputActionMap* findPlayer(uint32_t key) const;
    const QeInputActionMap* findPreset(QeInputActionIdWrapper name) const;       // preset lock held
    const QeInputActionMap* choosePreset(QeInputActionIdWrapper kind, PresetRule rule) const; // preset lock held
    // Reads one map and appends it under the preset lock; 37 for a known name.
    QEerrno readAndAppend(QeIXmlReader& reader, QeInputActionMap** outAppended, uint32_t* outIndex, bool* outEnd);
    void notifyBindings(uint32_t key, const QeArray<QeInputSourceRef>& before, const QeArray<QeInputSourceRef>& after);
    void notifyPreset(const QeInputActionMap& preset);
    static void connectionThunk(void* userData, bool connected, const QeInputSourceRef* source);
    static void generalThunk(void* userData, uint32_t value);

    QeIAllocPool* pool;
    QeInputMouseState* mouseState = nullptr; // the mouse library's; gone with the libraries
    QeInputLibraryList libraries;            // owned libraries, in the order added
    QeArray<Player> players;                 // ascending by key; the default map last
    QeArray<QeInputActionMap*> presets;      // owned, in the order read; names unique
    QeArray<QeCallbackPair<QeInputBindingCallback>> bindingListeners;
    QeArray<QeCallbackPair<QeInputPresetCallback>> presetListeners;
    QeCriticalSection playerLock;
    QeCriticalSection presetLock;
    QeCriticalSection listenerLock;
};

} // namespace qevo
