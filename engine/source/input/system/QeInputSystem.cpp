/*
 * Connects device libraries, presets and player action maps. Libraries report arrivals and
 * departures through connectionThunk to onSourceConnection, which edits the default map; players'
 * maps change through the calls that name their key. Operations that report binding changes
 * snapshot the bound sources before and after under the player lock, then pass both lists to
 * notifyBindings once that lock is released. Presets arrive through readAndAppend and serve as
 * templates that are merged into live maps. The maps hold a pointer to this object's library list,
 * so the libraries are destroyed while the maps still exist.
 */
#include "input/system/QeInputSystem.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/xml/QeXmlReader.h"
#include "input/system/QeInputActionMapDocument.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDevice.h"
#include "input/system/QeInputDeviceDirectInput.h"
#include "input/system/QeInputDeviceKeyboardWin.h"
#include "input/system/QeInputDeviceMouseWin.h"
#include "input/system/QeInputDeviceXInput.h"
#include "input/system/QeInputLocked.h"

namespace qevo {

QeInputSystem::QeInputSystem(QeIAllocPool& pool)
    : pool(&pool), libraries(pool), players(pool), presets(pool), bindingListeners(pool), presetListeners(pool)
{
    // If the map cannot be made or listed, the system runs without a default map, and
    // onSourceConnection then returns at once. When present it stays last in the list, because no
    // key is greater than 0xFFFFFFFF.
    QeInputActionMap* defaultMap = qeNewFromPool<QeInputActionMap>(&pool, pool, &libraries);
    if (defaultMap != nullptr && players.pushBack(Player{QE_INPUT_DEFAULT_PLAYER, defaultMap}) != QE_OK)
        qeDeleteFromPool(&pool, defaultMap);
}

QeInputSystem::~QeInputSystem()
{
    // After an explicit shutdown this second call finds empty lists and has nothing left to
    // destroy.
    shutdown();
}

void QeInputSystem::shutdown()
{
    // Libraries go first: their destructors may still report disconnections into the maps.
    mouseState = nullptr;
    // Last added goes first. Each library leaves the list before it is destroyed, so a
    // disconnection reported from its destructor cannot reach the dying object through the list.
    // Binding listeners are still registered here and may be called.
    while (libraries.size() > 0) {
        QeInputDevice* library = libraries.back();
        libraries.popBack();
        qeDeleteFromPool(pool, library);
    }
    for (QeInputActionMap* preset : presets)
        qeDeleteFromPool(pool, preset);
    presets.clear();
    for (Player& p : players)
        qeDeleteFromPool(pool, p.map);
    players.clear();
    // The lists give their storage back too: the pool may be checked or reset after shutdown.
    libraries.setCapacity(0, QE_NO_MAXIMUM);
    presets.setCapacity(0, QE_NO_MAXIMUM);
    players.setCapacity(0, QE_NO_MAXIMUM);
    bindingListeners.setCapacity(0, QE_NO_MAXIMUM);
    presetListeners.setCapacity(0, QE_NO_MAXIMUM);
}

// --- Libraries

QEerrno QeInputSystem::attachMouse()
{
    // Cleared first, so a failed attach leaves null and not the pointer from an earlier call.
    mouseState = nullptr;
    QeInputDevice* library = findLibrary(qeInputControlNames().libMouse);
    // The type record's address is compared before the downcast, since a library of another class
    // could carry the mouse library's name.
    if (library == nullptr || library->getTypeInfo() != &QeInputDeviceMouseWin::typeInfo)
        return qeSetErrno(QE_ENXIO);
    mouseState = static_cast<QeInputDeviceMouseWin*>(library)->getState();
    return mouseState != nullptr ? QE_OK : qeSetErrno(QE_ENXIO);
}

QEerrno QeInputSystem::addLibrary(QeInputDevice* library)
{
    if (library == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Apart from null, every failure path destroys the library, so the caller must not touch the
    // pointer after an error.
    if (findLibrary(*library->getLibraryId()) != nullptr) {
        qeDeleteFromPool(pool, library);
        return qeSetErrno(QE_EALREADY);
    }
    QEerrno err = libraries.pushBack(library);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, library);
        return err;
    }
    // The library is already listed at this point, so a connection it reports from inside
    // initialise is handled with the library findable. On failure it is taken off the list before
    // it is destroyed. The system's own address is the user data for both callbacks.
    err = library->initialise(&generalThunk, this, &connectionThunk, this);
    if (err != QE_OK) {
        libraries.removeValue(library);
        qeDeleteFromPool(pool, library);
    }
    return err;
}

QEerrno QeInputSystem::addDeviceLibrary(QeInputLibraryClass libraryClass, void* creationWord)
{
    QeInputDevice* library = nullptr;
    // The creation word is cast straight back from void, so for the keyboard and mouse it must
    // have been passed as a QeWindow pointer, not as a pointer to some other base or derived type.
    switch (libraryClass) {
    case QE_INPUT_LIBRARY_KEYBOARD:
        library = qeNewFromPool<QeInputDeviceKeyboardWin>(pool, pool, static_cast<QeWindow*>(creationWord));
        break;
    case QE_INPUT_LIBRARY_MOUSE:
        library = qeNewFromPool<QeInputDeviceMouseWin>(pool, pool, static_cast<QeWindow*>(creationWord));
        break;
    case QE_INPUT_LIBRARY_DIRECT_INPUT:
        library = qeNewFromPool<QeInputDeviceDirectInput>(pool, pool, creationWord);
        break;
    case QE_INPUT_LIBRARY_XINPUT:
        library = qeNewFromPool<QeInputDeviceXInput>(pool, pool);
        break;
    default:
        return qeSetErrno(QE_EINVAL);
    }
    if (library == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Ownership passes on here; addLibrary destroys the library if it fails, so no cleanup is
    // needed.
    return addLibrary(library);
}

QeInputDevice* QeInputSystem::findLibrary(QeInputActionIdWrapper name) const
{
    return qeInputFindLibrary(&libraries, name);
}

QEerrno QeInputSystem::pollDevices(double seconds)
{
    QEerrno first = QE_OK;
    // An error does not stop the loop: the remaining libraries are still polled and only the first
    // error is returned.
    for (QeInputDevice* library : libraries) {
        QEerrno err = library->poll(seconds);
        if (first == QE_OK)
            first = err;
    }
    return first;
}

QEerrno QeInputSystem::listSources(QeArray<QeInputSourceRef>& out)
{
    out.clear();
    QEerrno result = QE_OK;
    QeArray<QeInputSourceRef> one(*pool);
    for (QeInputDevice* library : libraries) {
        // When a listing fails, the short circuit skips the append, so whatever that library put
        // in the scratch list stays out of the result.
        if (library->listSources(one) != QE_OK || out.appendRange(one.begin(), one.end()) != QE_OK)
            result = QE_EDOOFUS;
    }
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

bool QeInputSystem::supportsVibration(const QeInputSourceRef& source)
{
    // A source whose library is not listed reads as having no vibration, and setVibration ignores
    // it.
    QeInputDevice* library = findLibrary(source.library);
    return library != nullptr && library->supportsVibration(source);
}

void QeInputSystem::setVibration(const QeInputSourceRef& source, float left, float right)
{
    if (QeInputDevice* library = findLibrary(source.library))
        library->setVibration(source, left, right);
}

void QeInputSystem::setTextSink(QeInputTextSink* sink)
{
    for (QeInputDevice* library : libraries)
        library->setTextSink(sink);
}

// General reports from libraries are accepted and dropped.
void QeInputSystem::generalThunk(void*, uint32_t) {}

void QeInputSystem::connectionThunk(void* userData, bool connected, const QeInputSourceRef* source)
{
    // A null source becomes a default-constructed reference, so the handler can always take a
    // reference.
    static_cast<QeInputSystem*>(userData)->onSourceConnection(connected, source != nullptr ? *source : QeInputSourceRef());
}

// --- Players

uint32_t QeInputSystem::playerIndex(uint32_t key) const
{
    // Gives the insertion position when the key is absent: with keys 0, 1, 3 and the default, key
    // 2 gives index 2. That is why findPlayer compares the key again. Neither takes a lock, so
    // callers hold the player lock.
    return qeInputLowerBound(players.size(), key, [this](uint32_t i) { return players[i].key; });
}

QeInputActionMap* QeInputSystem::findPlayer(uint32_t key) const
{
    const uint32_t i = playerIndex(key);
    return i < players.size() && players[i].key == key ? players[i].map : nullptr;
}

QEerrno QeInputSystem::addPlayer(uint32_t* outKey)
{
    QeInputLocked locked(playerLock);
    uint32_t key = 0;
    // Keys ascend, so the first mismatch marks the lowest gap: 0, 1, 3 stops with key 2. With only
    // the default map listed the loop stops at once with key 0.
    for (const Player& p : players) {
        if (p.key != key)
            break;
        ++key;
    }
    if (key == QE_INPUT_DEFAULT_PLAYER)
        return qeSetErrno(QE_EDOOFUS);
    QeInputActionMap* map = qeNewFromPool<QeInputActionMap>(pool, *pool, &libraries);
    if (map == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Inserting at the lower bound keeps the list sorted, which the search in playerIndex relies
    // on.
    QEerrno err = players.insertAt(playerIndex(key), Player{key, map});
    if (err != QE_OK) {
        qeDeleteFromPool(pool, map);
        return err;
    }
    *outKey = key;
    return QE_OK;
}

QEerrno QeInputSystem::releasePlayer(uint32_t key)
{
    if (key == QE_INPUT_DEFAULT_PLAYER)
        return qeSetErrno(QE_EINVAL);
    // The second list is never filled, so notifyBindings reports each source the map had bound as
    // unbound.
    QeArray<QeInputSourceRef> before(*pool), after(*pool);
    {
        QeInputLocked locked(playerLock);
        const uint32_t i = playerIndex(key);
        if (i >= players.size() || players[i].key != key)
            return qeSetErrno(QE_ENOENT);
        // The sources must be collected before the map is destroyed. Both the deletion and the
        // erase happen under the player lock, so no query can find the dead pointer.
        players[i].map->collectBoundSources(before);
        qeDeleteFromPool(pool, players[i].map);
        players.eraseAt(i);
    }
    notifyBindings(key, before, after);
    return QE_OK;
}

QEerrno QeInputSystem::clearActions(uint32_t key)
{
    QeInputLocked locked(playerLock);
    QeInputActionMap* map = findPlayer(key);
    if (map == nullptr)
        return qeSetErrno(QE_ENOENT);
    map->removeActions();
    return QE_OK;
}

QeInputActionMap* QeInputSystem::playerMap(uint32_t n)
{
    QeInputLocked locked(playerLock);
    // The number is compared with the map count but looked up as a key. With keys 0, 2 and the
    // default, n = 1 gives null and n = 2 gives the map of key 2.
    return n < players.size() ? findPlayer(n) : nullptr;
}

float QeInputSystem::getActionValue(uint32_t player, QeInputActionIdWrapper action)
{
    // The lock is held until the value is read, not just for the lookup, because releasePlayer
    // could otherwise destroy the map in between. The three queries below do the same.
    QeInputLocked locked(playerLock);
    const QeInputActionMap* map = findPlayer(player);
    return map != nullptr ? map->getActionValue(action) : 0.0f;
}

bool QeInputSystem::isActionDown(uint32_t player, QeInputActionIdWrapper action)
{
    QeInputLocked locked(playerLock);
    const QeInputActionMap* map = findPlayer(player);
    return map != nullptr && map->isActionDown(action);
}

bool QeInputSystem::isActionPressed(uint32_t player, QeInputActionIdWrapper action)
{
    QeInputLocked locked(playerLock);
    const QeInputActionMap* map = findPlayer(player);
    return map != nullptr && map->isActionPressed(action);
}

bool QeInputSystem::isActionReleased(uint32_t player, QeInputActionIdWrapper action)
{
    QeInputLocked locked(playerLock);
    const QeInputActionMap* map = findPlayer(player);
    return map != nullptr && map->isActionReleased(action);
}

QEerrno QeInputSystem::updateBindings()
{
    QeInputLocked locked(playerLock);
    QEerrno first = QE_OK;
    // A failing map does not keep the later ones from updating.
    for (Player& p : players) {
        QEerrno err = p.map->update();
        if (first == QE_OK)
            first = err;
    }
    return first;
}

QEerrno QeInputSystem::bindSource(uint32_t key, const QeInputSourceRef& source)
{
    QeInputLocked locked(playerLock);
    QeInputActionMap* map = findPlayer(key);
    if (map == nullptr)
        return qeSetErrno(QE_ENOENT);
    if (!source.isValid())
        return qeSetErrno(QE_ENODEV);
    return map->bindSourceAll(source);
}

QEerrno QeInputSystem::assignAllSources(uint32_t key)
{
    // Snapshots around the rebuild let notifyBindings report only real changes: a source bound
    // both before and after causes no call.
    QeArray<QeInputSourceRef> before(*pool), after(*pool), sources(*pool);
    {
        QeInputLocked locked(playerLock);
        QeInputActionMap* map = findPlayer(key);
        if (map == nullptr)
            return qeSetErrno(QE_ENOENT);
        map->collectBoundSources(before);
        map->reset();
        listSources(sources);
        for (const QeInputSourceRef& source : sources) {
            // Taken inside the player lock, in the required order, and released after each source.
            QeInputLocked presetsLocked(presetLock);
            const QeInputActionMap* preset = choosePreset(source.kind, GREATEST_PRIORITY);
            if (preset == nullptr)
                continue;
            // The merge must come before the bind, because binding fills bindings that already
            // exist in the map. Sources whose kind has no preset are skipped and stay unbound.
            map->mergeFrom(*preset, true);
            map->bindSourceAll(source);
        }
        map->collectBoundSources(after);
    }
    notifyBindings(key, before, after);
    return QE_OK;
}

void QeInputSystem::onSourceConnection(bool connected, const QeInputSourceRef& source)
{
    QeArray<QeInputSourceRef> before(*pool), after(*pool);
    {
        QeInputLocked locked(playerLock);
        QeInputActionMap* defaultMap = findPlayer(QE_INPUT_DEFAULT_PLAYER);
        if (defaultMap == nullptr)
            return;
        defaultMap->collectBoundSources(before);
        if (connected) {
            QeInputLocked presetsLocked(presetLock);
            const QeInputActionMap* preset = choosePreset(source.kind, LEAST_PRIORITY);
            if (preset != nullptr) {
                // Presets are shared templates, so the source is bound to a temporary copy and the
                // preset stays unbound. If the copy fails, the default map is left as it was.
                QeInputActionMap copy(*pool, &libraries);
                if (copy.assign(*preset) == QE_OK) {
                    copy.bindSourceAll(source);
                    defaultMap->mergeFrom(copy, true);
                    // Offers the source to the default map as well, after the bound copy has been
                    // merged in.
                    defaultMap->bindSourceAll(source);
                }
            }
        } else if (source.isValid()) {
            defaultMap->unbindSourceAll(source);
        } else {
            defaultMap->clearAllBindings();
        }
        defaultMap->collectBoundSources(after);
    }
    notifyBindings(QE_INPUT_DEFAULT_PLAYER, before, after);
}

void QeInputSystem::notifyBindings(uint32_t key, const QeArray<QeInputSourceRef>& before,
                                   const QeArray<QeInputSourceRef>& after)
{
    // Compares the lists both ways: before {A, B} and after {B, C} gives 0 for A, then 1 for C.
    // The lock is held throughout the callbacks, so a callback must not add or remove listeners
    // while the list is being walked.
    QeInputLocked locked(listenerLock);
    for (const QeInputSourceRef& s : before)
        if (after.find(s) < 0)
            for (const auto& l : bindingListeners)
                l.callback(l.userData, 0, key, s);
    for (const QeInputSourceRef& s : after)
        if (before.find(s) < 0)
            for (const auto& l : bindingListeners)
                l.callback(l.userData, 1, key, s);
}

// --- Presets

const QeInputActionMap* QeInputSystem::findPreset(QeInputActionIdWrapper name) const
{
    for (const QeInputActionMap* preset : presets)
        if (preset->getName() == name)
            return preset;
    return nullptr;
}

const QeInputActionMap* QeInputSystem::choosePreset(QeInputActionIdWrapper kind, PresetRule rule) const
{
    // Strictly better only: the first of equals wins, and the starting value itself (0 for the
    // greatest, 0xFFFFFFFF for the least) is never chosen.
    const QeInputActionMap* best = nullptr;
    uint32_t bestPriority = rule == GREATEST_PRIORITY ? 0u : 0xFFFFFFFFu;
    // For matching presets with priorities 5, 9 and 9, the greatest rule returns the first 9 and
    // the least rule returns the 5.
    for (const QeInputActionMap* preset : presets) {
        if (!preset->hasDeviceKind(kind))
            continue;
        const uint32_t p = preset->getPriority();
        if (rule == GREATEST_PRIORITY ? p > bestPriority : p < bestPriority) {
            best = preset;
            bestPriority = p;
        }
    }
    return best;
}

QEerrno QeInputSystem::readAndAppend(QeIXmlReader& reader, QeInputActionMap** outAppended, uint32_t* outIndex,
                                     bool* outEnd)
{
    QeInputActionMap* map = qeNewFromPool<QeInputActionMap>(pool, *pool, &libraries);
    if (map == nullptr) {
        *outEnd = true;
        return qeSetErrno(QE_ENOMEM);
    }
    // The document is parsed before the preset lock is taken. A read that yields no map counts as
    // the end of the document, not as an error, and the unused map is destroyed.
    if (qeInputReadActionMap(reader, *map) != QE_OK) {
        qeDeleteFromPool(pool, map);
        *outEnd = true;
        return QE_OK;
    }
    QeInputLocked locked(presetLock);
    // The name check and the append share one hold of the lock, so two readers cannot both add the
    // same name. A known name leaves the end flag alone, and the caller's loop goes on to the next
    // map.
    if (findPreset(map->getName()) != nullptr) {
        qeDeleteFromPool(pool, map);
        return qeSetErrno(QE_EALREADY);
    }
    QEerrno err = presets.pushBack(map);
    if (err != QE_OK) {
        qeDeleteFromPool(pool, map);
        return err;
    }
    *outAppended = map;
    *outIndex = presets.size() - 1;
    return QE_OK;
}

QEerrno QeInputSystem::readActionMaps(QeIXmlReader& reader, uint32_t* outLastIndex)
{
    QEerrno err = reader.open();
    if (err != QE_OK)
        return err;
    *outLastIndex = 0;
    bool end = false;
    while (!end) {
        QeInputActionMap* appended = nullptr;
        // The index is written only on an append, so dropped maps leave the last good one in
        // place. Listeners are told here, after readAndAppend has released the preset lock.
        if (readAndAppend(reader, &appended, outLastIndex, &end) == QE_OK && appended != nullptr)
            notifyPreset(*appended);
    }
    // A reader that does not close properly is reset; the maps already appended are kept.
    if (reader.close() != QE_OK)
        reader.reset();
    return QE_OK;
}

QEerrno QeInputSystem::readActionMapsLocked(QeIXmlReader& reader)
{
    QEerrno err = reader.open();
    if (err != QE_OK)
        return err;
    QEerrno result = QE_OK;
    bool end = false;
    while (!end) {
        QeInputActionMap* appended = nullptr;
        uint32_t index = 0;
        QEerrno one = readAndAppend(reader, &appended, &index, &end);
        // The call that merely finds the end returns QE_OK and must not hide the last map's
        // result: a new map, then a known name, then the end gives 37. A failed allocation also
        // sets the end flag, but its error is kept. The preset lock is taken for each map, not for
        // the whole document.
        if (!end || one != QE_OK)
            result = one;
    }
    if (reader.close() != QE_OK)
        reader.reset();
    return result;
}

void QeInputSystem::notifyPreset(const QeInputActionMap& preset)
{
    QeInputLocked locked(listenerLock);
    const QeArray<QeInputActionIdWrapper>& kinds = preset.getDeviceKinds();
    // One call goes out for each pair of kind and listener, so a preset without kinds is announced
    // to nobody.
    for (const QeInputActionIdWrapper& kind : kinds)
        for (const auto& l : presetListeners)
            l.callback(l.userData, 1, preset.getName(), &kind);
}

uint32_t QeInputSystem::presetCount()
{
    QeInputLocked locked(presetLock);
    return presets.size();
}

const QeInputActionMap* QeInputSystem::presetAt(uint32_t index)
{
    QeInputLocked locked(presetLock);
    // The pointer outlives the lock because presets are destroyed only in shutdown.
    return index < presets.size() ? presets[index] : nullptr;
}

QEerrno QeInputSystem::presetDeviceKinds(QeInputActionIdWrapper name, QeArray<QeInputActionIdWrapper>& out)
{
    QeInputLocked locked(presetLock);
    const QeInputActionMap* preset = findPreset(name);
    if (preset == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Copied under the lock, so the caller can use the kinds without holding it.
    return out.assign(preset->getDeviceKinds());
}

QeInputActionIdWrapper QeInputSystem::bestPresetName(QeInputActionIdWrapper kind)
{
    QeInputLocked locked(presetLock);
    const QeInputActionMap* preset = choosePreset(kind, GREATEST_PRIORITY);
    return preset != nullptr ? preset->getName() : QeInputActionIdWrapper();
}

QEerrno QeInputSystem::findPresetSource(const char* presetName, QeInputSourceRef* source)
{
    QeArray<QeInputActionIdWrapper> kinds(*pool);
    if (presetDeviceKinds(QeInputActionIdWrapper(presetName), kinds) != QE_OK || kinds.size() == 0)
        return qeSetErrno(QE_EDOOFUS);
    QeArray<QeInputSourceRef> sources(*pool);
    listSources(sources);
    // Only the kind is written in this case; the other fields keep what the caller put there. When
    // sources exist but none match, *source is left untouched.
    if (sources.size() == 0) {
        source->kind = kinds[0];
        return QE_OK;
    }
    for (const QeInputSourceRef& s : sources) {
        if (s.kind == kinds[0]) {
            *source = s;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_EDOOFUS);
}

QEerrno QeInputSystem::applyPreset(uint32_t key, QeInputActionIdWrapper name)
{
    QeInputLocked locked(playerLock);
    QeInputActionMap* map = findPlayer(key);
    if (map == nullptr)
        return qeSetErrno(QE_ENOENT);
    QeInputLocked presetsLocked(presetLock);
    const QeInputActionMap* preset = findPreset(name);
    if (preset == nullptr || name.isNull())
        return qeSetErrno(QE_ENOENT);
    // Reached only once both the player and the preset are found, so a failed call leaves the map
    // unchanged. The lists are emptied before the merge so that none of the old bindings remain
    // beside the new ones.
    map->emptyBindingLists();
    return map->mergeFrom(*preset, true);
}

// --- Listeners

bool QeInputSystem::addBindingListener(QeInputBindingCallback callback, void* userData)
{
    QeInputLocked locked(listenerLock);
    const QeCallbackPair<QeInputBindingCallback> pair{callback, userData};
    // The pair is the identity: one callback with two different user data values counts as two
    // listeners. The result is also false when the list cannot grow.
    return bindingListeners.find(pair) < 0 && bindingListeners.pushBack(pair) == QE_OK;
}

bool QeInputSystem::removeBindingListener(QeInputBindingCallback callback, void* userData)
{
    // Notifications hold this lock for their whole run, so removal waits for one in progress on
    // another thread. Once it returns true, the user data is no longer in use by a binding
    // callback from that registration.
    QeInputLocked locked(listenerLock);
    return qeRemoveCallbackPair(bindingListeners, callback, userData) == QE_OK;
}

QEerrno QeInputSystem::addPresetListener(QeInputPresetCallback callback, void* userData)
{
    QeInputLocked locked(listenerLock);
    // Unlike binding listeners, duplicates are not checked: a pair added twice is called twice for
    // each kind.
    return presetListeners.pushBack(QeCallbackPair<QeInputPresetCallback>{callback, userData});
}

QEerrno QeInputSystem::removePresetListener(QeInputPresetCallback callback, void* userData)
{
    QeInputLocked locked(listenerLock);
    return qeRemoveCallbackPair(presetListeners, callback, userData);
}

} // namespace qevo
