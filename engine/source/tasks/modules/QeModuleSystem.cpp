// Module system: the modules.xml reader, the start with its life-cycle passes, and the
// shut-down. Descriptors stay in document order for the whole life of the system; the schedule
// lists and thread descriptions are emptied by start.
#include "tasks/modules/QeModuleSystem.h"

#include <cfloat>
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModule.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSchedule.h"
#include "tasks/modules/QeModuleThread.h"

namespace qevo {

// Builds the engine's modules from an XML description, runs them through their life cycle and
// takes them down again. load turns the document into descriptors and ordered lists; start creates
// the modules, their schedules and threads; resolveDependencies and initialise then walk the
// descriptors in document order, and shutdown walks them in reverse. Descriptors are the shared
// state: each remembers its module and the thread that created it, and life-cycle calls are
// carried out on that thread when it is the update thread. The steps must run in that order, and
// start works only once.
struct QeModuleDescriptor {
    // These defaults hold for absent attributes: an empty mask, which never meets a context, and
    // no limit on step length or count.
    explicit QeModuleDescriptor(QeIAllocPool* pool)
        : name(), creator(nullptr), contextMask(pool), maxTimeStep(DBL_MAX), maxUpdateCount(0), scheduleIndex(0),
          syncIndex(0), module(nullptr), enabled(true), creatingThread(0)
    {
    }
    char name[64];
    QeModuleCreator* creator; // null: disabled, no "type" or no creator for it
    QeModuleContextSet contextMask;
    double maxTimeStep;       // s; DBL_MAX when absent
    uint32_t maxUpdateCount;  // 0 = no limit
    uint32_t scheduleIndex;   // from 1, in the schedule that lists it
    uint32_t syncIndex;       // from 1, in the synchronisation list
    // Null until createModules succeeds and again after OP_DESTROY; the life-cycle passes skip a
    // descriptor while it is null.
    QeModule* module;
    // Cleared when the platform attributes rule the module out. The descriptor is still kept, so
    // schedules may name it without an error.
    bool enabled;
    // Id of the thread that ran create, compared with the update thread's id to decide where later
    // calls run.
    uint64_t creatingThread;
};

// What one manualThread or independentThread element asks for. It is needed only until start has
// built the thread, and is freed there.
struct QeModuleThreadDesc {
    explicit QeModuleThreadDesc(QeIAllocPool* pool)
        : name(), priority(3), stackSize(0), core(0), heartbeat(DEFAULT_HEARTBEAT), updates(*pool)
    {
    }
    static constexpr double DEFAULT_HEARTBEAT = 1.0 / 60.0; // s, when absent or malformed
    char name[32];
    uint32_t priority;
    uint32_t stackSize;
    uint32_t core;
    double heartbeat;
    // Borrowed pointers; the descriptors are owned by the system's descriptor list.
    QeArray<QeModuleDescriptor*> updates;
};

// One row of the table behind findModule. The name is a copy, and the module is owned through its
// descriptor.
struct QeModuleSystem::ModuleName {
    char name[64];
    QeModule* module;
};

// The operations before the last act on one descriptor's module. The last creates the modules of
// the whole update-thread list and has no descriptor.
enum ModuleOp : uint32_t {
    OP_POST_CREATE,
    OP_RESOLVE,
    OP_INITIALISE,
    OP_CONTEXT_LEFT,
    OP_SHUTDOWN,
    OP_DESTROY,
    OP_CREATE_UPDATE_LIST,
};

// One call packed up so that it can run here or on the update thread. It lives on the caller's
// stack, which works because postToUpdateThread returns only after the thread has finished with
// it.
struct QeModuleSystem::ThreadCall {
    QeModuleSystem* system;
    QeModuleDescriptor* desc;
    uint32_t op;

    QEerrno perform()
    {
        // Must come before desc is read, since start passes a null descriptor with this operation.
        if (op == OP_CREATE_UPDATE_LIST)
            return system->createModules(system->updateThreadList, system->updateThreadSchedule);
        QeModule* module = desc->module;
        switch (op) {
        case OP_POST_CREATE: return module->postCreate();
        case OP_RESOLVE: return module->resolveDependencies(*system);
        case OP_INITIALISE: return module->initialise();
        case OP_CONTEXT_LEFT: return module->onContextLeft();
        case OP_SHUTDOWN: return module->shutdown();
        case OP_DESTROY:
            // The creator that allocated the module also frees it, as only it knows the concrete
            // class. The pointer is cleared so that nothing uses the module afterwards.
            desc->creator->destroy(*system->pool, module);
            desc->module = nullptr;
            return QE_OK;
        }
        return QE_EINVAL;
    }
    // The entry point handed to the update thread. The result crosses as a plain uint32_t and is
    // turned back into an error code by postToUpdateThread.
    static uint32_t entry(QeEvent*, void* data) { return static_cast<uint32_t>(static_cast<ThreadCall*>(data)->perform()); }
};

namespace {

bool nameIs(const char* text, const char* name)
{
    // Accepts a null text and answers false, so an attribute or token text can be compared without
    // a check of its own.
    return text != nullptr && qeStringCompare(text, name) == 0;
}

// The children walk with a reader failure recorded rather than returned.
template <class Visit>
void forEachChild(QeIXmlReader& reader, Visit visit)
{
    const QEerrno err = qeXmlForEachChild(reader, visit);
    if (err != QE_OK)
        qeSetErrno(err);
}

QEerrno runSchedule(void* context, QeModuleSchedule* schedule, const QeFrameTiming& timing)
{
    // Lets the thread objects call back through a plain function pointer; context is the system
    // that createModuleThread passed along.
    return static_cast<QeModuleSystem*>(context)->update(schedule, timing);
}

} // namespace

// Maps a priority word to its level, for example "belowNormal" to 2. A null or unknown word
// records QE_ERANGE and gives 3, the same as "normal".
uint32_t QeModuleSystem::parseModuleThreadPriority(const char* word)
{
    static const struct {
        const char* word;
        uint32_t level;
    } words[] = {{"idle", 0}, {"lowest", 1}, {"belowNormal", 2}, {"normal", 3}, {"aboveNormal", 4}, {"timeCritical", 6}};
    for (const auto& w : words) {
        if (nameIs(word, w.word))
            return w.level;
    }
    qeSetErrno(QE_ERANGE);
    return 3;
}

QeModuleSystem::QeModuleSystem(QeIAllocPool* poolIn)
    : pool(poolIn), contextTable(poolIn), updateThreadSchedule(nullptr), mainThreadSchedule(nullptr),
      mainLoopSchedule(nullptr), synchroniser(nullptr), activeContexts(poolIn, QeModuleContextSet::MODE_ALL),
      state(STATE_LOADED), updateThread(nullptr)
{
    // A constructor cannot return an error, so a refused allocation leaves a null pointer here,
    // and load and start test for it.
    threadSchedules = qeNewFromPool<QeArray<QeModuleSchedule*>>(pool, *pool);
    manualThreads = qeNewFromPool<QeArray<QeModuleManualThread*>>(pool, *pool);
    independentThreads = qeNewFromPool<QeArray<QeModuleIndependentThread*>>(pool, *pool);
    updateThreadList = qeNewFromPool<QeArray<QeModuleDescriptor*>>(pool, *pool);
    mainThreadList = qeNewFromPool<QeArray<QeModuleDescriptor*>>(pool, *pool);
    mainLoopList = qeNewFromPool<QeArray<QeModuleDescriptor*>>(pool, *pool);
    synchronisationList = qeNewFromPool<QeArray<QeModuleDescriptor*>>(pool, *pool);
    manualThreadDescs = qeNewFromPool<QeArray<QeModuleThreadDesc*>>(pool, *pool);
    independentThreadDescs = qeNewFromPool<QeArray<QeModuleThreadDesc*>>(pool, *pool);
    descriptors = qeNewFromPool<QeArray<QeModuleDescriptor*>>(pool, *pool);
    modulesByName = qeNewFromPool<QeArray<ModuleName>>(pool, *pool);
}

QeModuleSystem::~QeModuleSystem()
{
    // Comes first because it needs the lists freed below: it stops the threads and destroys the
    // modules, schedules and descriptors. After an explicit shutdown it returns at once.
    shutdown();
    destroyThreadDescs(manualThreadDescs);
    destroyThreadDescs(independentThreadDescs);
    qeDeleteFromPool(pool, manualThreadDescs);
    qeDeleteFromPool(pool, independentThreadDescs);
    qeDeleteFromPool(pool, threadSchedules);
    qeDeleteFromPool(pool, manualThreads);
    qeDeleteFromPool(pool, independentThreads);
    qeDeleteFromPool(pool, updateThreadList);
    qeDeleteFromPool(pool, mainThreadList);
    qeDeleteFromPool(pool, mainLoopList);
    qeDeleteFromPool(pool, synchronisationList);
    qeDeleteFromPool(pool, descriptors);
    qeDeleteFromPool(pool, modulesByName);
}

void QeModuleSystem::destroyThreadDescs(QeArray<QeModuleThreadDesc*>* descs)
{
    // The array may be null when the pool refused it in the constructor.
    if (descs == nullptr)
        return;
    for (uint32_t i = 0; i < descs->size(); ++i)
        qeDeleteFromPool(pool, (*descs)[i]);
    // Emptied so that the destructor, which calls this again after start has done so, finds no
    // freed pointers.
    descs->clear();
}

// ---- reading system/modules.xml ----

QEerrno QeModuleSystem::load(QeIXmlReader& reader)
{
    if (descriptors == nullptr || modulesByName == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The readers below return nothing and report through qeSetErrno; the scope collects those
    // codes for the result.
    QeErrnoScope scope;
    QeXmlToken root;
    const QEerrno err = reader.nextTokenOfType(QE_XML_ELEMENT_START, &root);
    if (err != QE_OK || !nameIs(root.text, "moduleSystem")) {
        // Only an element that was really opened can be left, so a failed read skips this.
        if (err == QE_OK)
            reader.leaveElement();
        qeTraceChannel("ENGINE", "modules: the document's root is not \"moduleSystem\"\n");
        return qeSetErrno(QE_EINVAL);
    }
    // Sections are handled in document order and build on each other: masks are resolved against
    // contexts already declared, and schedules find only modules already read. The document must
    // therefore list contexts, initialisation and threads in that order.
    forEachChild(reader, [&](const char* name) {
        if (nameIs(name, "contexts"))
            readContexts(reader);
        else if (nameIs(name, "initialisation"))
            readInitialisation(reader);
        else if (nameIs(name, "threads"))
            readThreads(reader);
    });
    reader.leaveElement();
    return scope.code;
}

void QeModuleSystem::readContexts(QeIXmlReader& reader)
{
    forEachChild(reader, [&](const char* name) {
        if (!nameIs(name, "context")) {
            qeSetErrno(QE_EINVAL);
            return;
        }
        const char* contextName = qeXmlAttribute(reader, "name");
        if (contextName == nullptr) {
            qeTraceChannel("ENGINE", "modules: a context without a name is ignored\n");
            qeSetErrno(QE_EINVAL);
            return;
        }
        // A repeated name or ALWAYS is refused by declare with a recorded code, and reading goes
        // on with the next context.
        contextTable.declare(contextName);
    });
}

void QeModuleSystem::readInitialisation(QeIXmlReader& reader)
{
    forEachChild(reader, [&](const char* name) {
        if (!nameIs(name, "modules"))
            return;
        forEachChild(reader, [&](const char* child) {
            if (!nameIs(child, "module")) {
                qeSetErrno(QE_EINVAL);
                return;
            }
            readModule(reader);
        });
    });
}

// Reads one module element into a new descriptor. Bad or missing attributes are recorded and
// replaced by defaults rather than rejecting the module, so the descriptor is filed even when it
// has no creator.
void QeModuleSystem::readModule(QeIXmlReader& reader)
{
    QeModuleDescriptor* desc = qeNewFromPool<QeModuleDescriptor>(pool, pool);
    if (desc == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    // Without either attribute the module is enabled. A platform other than "win" disables it, and
    // so does a platformExclude of "win".
    const char* platform = qeXmlAttribute(reader, "platform");
    if (platform != nullptr && !nameIs(platform, "win"))
        desc->enabled = false;
    const char* exclude = qeXmlAttribute(reader, "platformExclude");
    if (exclude != nullptr && nameIs(exclude, "win"))
        desc->enabled = false;
    const char* name = qeXmlAttribute(reader, "name");
    if (name != nullptr)
        qeStringCopy(desc->name, name, sizeof(desc->name));
    else
        qeSetErrno(QE_EINVAL);
    // The type of a disabled module is not looked up, so a class that is not built for this
    // platform causes no error.
    if (desc->enabled) {
        const char* type = qeXmlAttribute(reader, "type");
        if (type == nullptr) {
            qeSetErrno(QE_EINVAL);
        } else {
            desc->creator = QeModuleCreator::find(type);
            if (desc->creator == nullptr) {
                qeTraceChannel("ENGINE", "modules: no module class \"%s\" for \"%s\"\n", type, desc->name);
                qeSetErrno(QE_EOPNOTSUPP);
            }
        }
    }
    // A missing mask leaves the set at none, which meets no context, so the module is created but
    // never updated. If parsing stops at an undeclared name, the earlier ones stay: "A|X|B" with X
    // undeclared leaves only A.
    const char* mask = qeXmlAttribute(reader, "contextMask");
    if (mask == nullptr) {
        qeTraceChannel("ENGINE", "modules: \"%s\" has no contextMask and is never updated\n", desc->name);
        qeSetErrno(QE_EINVAL);
    } else if (contextTable.parseMask(mask, &desc->contextMask) != QE_OK) {
        qeTraceChannel("ENGINE", "modules: \"%s\" names an undeclared context in \"%s\"\n", desc->name, mask);
    }
    const char* step = qeXmlAttribute(reader, "maxTimeStep");
    if (step != nullptr) {
        // Zero counts as malformed in the test below, which is also false for NaN. "0.02" sets a
        // limit of 0.02 s, while "0" and "-1" leave DBL_MAX in place.
        double seconds = 0.0;
        QeTextValueReader(nullptr, step).readDouble(&seconds);
        // A step that is not a positive number would split a frame without end: no limit.
        if (seconds > 0.0) {
            desc->maxTimeStep = seconds;
        } else {
            qeTraceChannel("ENGINE", "modules: \"%s\" has a maxTimeStep of \"%s\"; not limited\n", desc->name, step);
            qeSetErrno(QE_EINVAL);
        }
    }
    const char* count = qeXmlAttribute(reader, "maxUpdateCount");
    if (count != nullptr && QeTextValueReader(nullptr, count).readUInt(&desc->maxUpdateCount) != QE_OK) {
        // Put back to 0, meaning no limit, whatever the failed read may have stored.
        desc->maxUpdateCount = 0;
        qeSetErrno(QE_EINVAL);
    }
    // From here the descriptor list owns the descriptor, and the schedule lists only borrow it.
    if (descriptors->pushBack(desc) != QE_OK)
        qeDeleteFromPool(pool, desc);
}

QeModuleDescriptor* QeModuleSystem::findDescriptor(const char* name) const
{
    // The last descriptor of that name wins.
    for (uint32_t i = descriptors->size(); i > 0; --i) {
        if (nameIs((*descriptors)[i - 1]->name, name))
            return (*descriptors)[i - 1];
    }
    return nullptr;
}

void QeModuleSystem::readThreads(QeIXmlReader& reader)
{
    forEachChild(reader, [&](const char* name) {
        if (nameIs(name, "updateThread"))
            readScheduleList(reader, updateThreadList, "update");
        else if (nameIs(name, "mainThread"))
            readScheduleList(reader, mainThreadList, "update");
        else if (nameIs(name, "singleThreadedUpdate"))
            readScheduleList(reader, mainLoopList, "update");
        else if (nameIs(name, "synchronisation"))
            readScheduleList(reader, synchronisationList, "synchronise");
        else if (nameIs(name, "manualThread"))
            readModuleThread(reader, false);
        else if (nameIs(name, "independentThread"))
            readModuleThread(reader, true);
    });
}

// Appends the modules named by the element's children to a list and gives each its place in it.
// The names must belong to modules already read; unknown ones are recorded and skipped.
void QeModuleSystem::readScheduleList(QeIXmlReader& reader, QeArray<QeModuleDescriptor*>* list, const char* childName)
{
    // The synchronisation list numbers its modules in a field of its own, so a module can stand
    // there and in an update list as well.
    const bool sync = list == synchronisationList;
    bool listing = false;
    forEachChild(reader, [&](const char* name) {
        // Other elements are passed over in silence until the first entry has been seen; after
        // that they are recorded as errors.
        if (!nameIs(name, childName)) {
            if (listing)
                qeSetErrno(QE_EINVAL);
            return;
        }
        listing = true;
        const char* moduleName = qeXmlAttribute(reader, "module");
        if (moduleName == nullptr) {
            qeSetErrno(QE_EINVAL);
            return;
        }
        QeModuleDescriptor* desc = findDescriptor(moduleName);
        if (desc == nullptr) {
            qeTraceChannel("ENGINE", "modules: a schedule names the unknown module \"%s\"\n", moduleName);
            qeSetErrno(QE_EINVAL);
            return;
        }
        if (list->pushBack(desc) != QE_OK)
            return;
        // The size after the push is the position counted from 1, so the first module gets index
        // 1. addEntry later sorts by this value.
        if (sync)
            desc->syncIndex = list->size();
        else
            desc->scheduleIndex = list->size();
    });
}

void QeModuleSystem::readModuleThread(QeIXmlReader& reader, bool independent)
{
    QeArray<QeModuleThreadDesc*>* descs = independent ? independentThreadDescs : manualThreadDescs;
    const char* name = qeXmlAttribute(reader, "name");
    if (name == nullptr) {
        qeSetErrno(QE_EINVAL);
        return;
    }
    char key[32];
    // Cut to 31 characters like the stored names, so that a longer name still compares equal to
    // its own earlier entry.
    qeStringCopy(key, name, sizeof(key));
    // Finds the sorted place of the name. With "audio" and "net" stored, "io" stops at position 1
    // and is inserted between them, so threads are created in name order.
    uint32_t at = 0;
    while (at < descs->size() && qeStringCompare((*descs)[at]->name, key) < 0)
        ++at;
    QeModuleThreadDesc* desc = at < descs->size() && nameIs((*descs)[at]->name, key) ? (*descs)[at] : nullptr;
    // A name seen before keeps the settings of its first element; this one only adds its modules
    // to the same thread.
    if (desc == nullptr) {
        desc = qeNewFromPool<QeModuleThreadDesc>(pool, pool);
        if (desc == nullptr || descs->insertAt(at, desc) != QE_OK) {
            qeDeleteFromPool(pool, desc);
            qeSetErrno(QE_ENOMEM);
            return;
        }
        qeStringCopy(desc->name, key, sizeof(desc->name));
        // A missing threadPriority, stackSize or core means the element's module list is not read.
        // The description stays filed, so start still makes the thread, with defaults for what was
        // missing.
        bool complete = true;
        const char* priority = qeXmlAttribute(reader, "threadPriority");
        if (priority != nullptr) {
            desc->priority = parseModuleThreadPriority(priority);
        } else {
            complete = false;
            qeSetErrno(QE_EINVAL);
        }
        const char* stack = qeXmlAttribute(reader, "stackSize");
        if (stack != nullptr) {
            // A malformed number falls back to 0 and, unlike a missing attribute, leaves the
            // element complete.
            if (QeTextValueReader(nullptr, stack).readUInt(&desc->stackSize) != QE_OK)
                desc->stackSize = 0;
        } else {
            complete = false;
            qeSetErrno(QE_EINVAL);
        }
        const char* core = qeXmlAttribute(reader, "core");
        if (core != nullptr) {
            if (QeTextValueReader(nullptr, core).readUInt(&desc->core) != QE_OK)
                desc->core = 0;
        } else {
            complete = false;
            qeSetErrno(QE_EINVAL);
        }
        // Optional, with 1/60 s as the default. The value must be greater than zero to count, and
        // createModuleThread passes it on only for independent threads.
        const char* heartbeat = qeXmlAttribute(reader, "heartbeat");
        if (heartbeat != nullptr) {
            double seconds = 0.0;
            QeTextValueReader(nullptr, heartbeat).readDouble(&seconds);
            if (seconds > 0.0)
                desc->heartbeat = seconds;
        }
        if (!complete)
            return;
    }
    readScheduleList(reader, &desc->updates, "update");
}

// ---- start and the passes ----

bool QeModuleSystem::onUpdateThread(const QeModuleDescriptor* desc) const
{
    // Without an update thread the answer is no, and calls are then made directly.
    return updateThread != nullptr && updateThread->getThreadId() == desc->creatingThread;
}

// Runs one call on the update thread and waits for its result. It must not be used from the update
// thread itself, which would then wait for its own end.
QEerrno QeModuleSystem::postToUpdateThread(ThreadCall* call)
{
    // The update thread idles between posts; should it still be finishing earlier work, the
    // call waits for it rather than being refused.
    const uint32_t threadState = updateThread->getState();
    if (threadState == QE_THREAD_RUNNING || threadState == QE_THREAD_SIGNALLED)
        updateThread->wait(QE_WAIT_INFINITE);
    const QEerrno err = updateThread->run(ThreadCall::entry, call);
    if (err != QE_OK) {
        qeTraceChannel("ENGINE", "modules: the update thread refused a module call (%d)\n", int(err));
        return err;
    }
    // The call object is on the caller's stack, so returning before the thread is done would leave
    // the thread with a dead pointer.
    updateThread->wait(QE_WAIT_INFINITE);
    return static_cast<QEerrno>(updateThread->getResult());
}

// Sends the operation to the update thread if the module was created there, and otherwise performs
// it on the calling thread. Modules made by start itself are handled that way, so the passes
// belong on the thread that called start.
QEerrno QeModuleSystem::callOnCreatingThread(QeModuleDescriptor* desc, uint32_t op)
{
    ThreadCall call{this, desc, op};
    if (onUpdateThread(desc))
        return postToUpdateThread(&call);
    return call.perform();
}

// Creates the modules of one list on the thread that runs this and enters them in the schedule. A
// failing module is recorded and skipped, and the others are still created.
QEerrno QeModuleSystem::createModules(QeArray<QeModuleDescriptor*>* list, QeModuleSchedule* schedule)
{
    QeErrnoScope scope;
    for (uint32_t i = 0; i < list->size(); ++i) {
        QeModuleDescriptor* desc = (*list)[i];
        if (!desc->enabled || desc->creator == nullptr)
            continue;
        // Each name gets one module. When two lists name it, the list handled first creates it and
        // the second is reported here; start handles the update thread's list before the others.
        if (findModule(desc->name) != nullptr) {
            qeTraceChannel("ENGINE", "modules: \"%s\" is listed by two schedules\n", desc->name);
            qeSetErrno(QE_EINVAL);
            continue;
        }
        QeModule* module = desc->creator->create(*pool);
        if (module == nullptr) {
            qeSetErrno(QE_ENOMEM);
            continue;
        }
        // Taken from the running thread, because this code itself runs on the update thread when
        // start posts OP_CREATE_UPDATE_LIST.
        desc->creatingThread = qeGetCurrentThreadId();
        ModuleName entry;
        qeStringCopy(entry.name, desc->name, sizeof(entry.name));
        entry.module = module;
        if (modulesByName->pushBack(entry) != QE_OK) {
            // A module that findModule could not return is not kept; desc->module is still null,
            // so no pass will touch it.
            desc->creator->destroy(*pool, module);
            continue;
        }
        if (schedule != nullptr)
            schedule->addEntry(desc->scheduleIndex, desc->name, desc->contextMask, desc->maxTimeStep,
                               desc->maxUpdateCount, module);
        desc->module = module;
    }
    return scope.code;
}

QEerrno QeModuleSystem::createModuleThread(const char* name, QeModuleThreadDesc* desc, bool independent)
{
    (void)name;
    QeModuleSchedule* schedule = qeNewFromPool<QeModuleSchedule>(pool, pool);
    // The schedule belongs to threadSchedules, not to the thread object, so shutdown frees it
    // separately after the thread has ended.
    if (schedule == nullptr || threadSchedules->pushBack(schedule) != QE_OK) {
        qeDeleteFromPool(pool, schedule);
        return qeSetErrno(QE_ENOMEM);
    }
    // Runs on the calling thread before the new thread exists. The life-cycle calls of these
    // modules are therefore made directly, and only their scheduled updates run on the module
    // thread.
    createModules(&desc->updates, schedule);
    QeThread* thread = qeNewFromPool<QeThread>(
        pool, independent ? "QeModuleSystem Independent Thread" : "QeModuleSystem Manual Thread", desc->stackSize);
    if (thread == nullptr)
        return qeSetErrno(QE_ENOMEM);
    thread->setPriority(desc->priority);
    thread->setIdealProcessor(desc->core);
    if (independent) {
        QeModuleIndependentThread* object =
            qeNewFromPool<QeModuleIndependentThread>(pool, pool, schedule, thread, desc->heartbeat, runSchedule, this);
        // The bare thread is deleted only when no object was made to hold it; otherwise deleting
        // the object is enough.
        if (object == nullptr || independentThreads->pushBack(object) != QE_OK) {
            if (object != nullptr)
                qeDeleteFromPool(pool, object);
            else
                qeDeleteFromPool(pool, thread);
            return qeSetErrno(QE_ENOMEM);
        }
    } else {
        QeModuleManualThread* object = qeNewFromPool<QeModuleManualThread>(pool, pool, schedule, thread, runSchedule, this);
        if (object == nullptr || manualThreads->pushBack(object) != QE_OK) {
            if (object != nullptr)
                qeDeleteFromPool(pool, object);
            else
                qeDeleteFromPool(pool, thread);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return QE_OK;
}

QEerrno QeModuleSystem::start(QeThread* updateThreadIn)
{
    if (descriptors == nullptr || threadSchedules == nullptr || manualThreads == nullptr || independentThreads == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The lists are used up by the first start, so a second call is refused with QE_EALREADY.
    if (state != STATE_LOADED)
        return qeSetErrno(QE_EALREADY);
    QeErrnoScope scope;
    updateThread = updateThreadIn;
    state = STATE_STARTED;
    updateThreadSchedule = qeNewFromPool<QeModuleSchedule>(pool, pool);
    mainThreadSchedule = qeNewFromPool<QeModuleSchedule>(pool, pool);
    mainLoopSchedule = qeNewFromPool<QeModuleSchedule>(pool, pool);
    synchroniser = qeNewFromPool<QeModuleSynchroniser>(pool, pool);
    if (updateThreadSchedule == nullptr || mainThreadSchedule == nullptr || mainLoopSchedule == nullptr ||
        synchroniser == nullptr)
        return qeSetErrno(QE_ENOMEM);

    // Codes recorded on the update thread stay there; the missing modules show in the
    // post-create step below.
    if (updateThread != nullptr) {
        // The modules of this list are created on the update thread itself, which makes that their
        // creating thread for the later passes.
        ThreadCall call{this, nullptr, OP_CREATE_UPDATE_LIST};
        postToUpdateThread(&call);
    } else {
        createModules(updateThreadList, updateThreadSchedule);
    }
    createModules(mainThreadList, mainThreadSchedule);
    createModules(mainLoopList, mainLoopSchedule);

    // Each entry takes desc->module as it is now. The three lists above have been created by this
    // point, while modules listed for module threads are created only below.
    for (uint32_t i = 0; i < synchronisationList->size(); ++i) {
        QeModuleDescriptor* desc = (*synchronisationList)[i];
        if (desc->enabled)
            synchroniser->addEntry(desc->syncIndex, desc->name, desc->contextMask, desc->module);
    }

    for (uint32_t i = 0; i < manualThreadDescs->size(); ++i)
        createModuleThread((*manualThreadDescs)[i]->name, (*manualThreadDescs)[i], false);
    for (uint32_t i = 0; i < independentThreadDescs->size(); ++i)
        createModuleThread((*independentThreadDescs)[i]->name, (*independentThreadDescs)[i], true);

    // The creations above have used the lists. The descriptors they pointed to stay alive for the
    // passes and for shutdown.
    updateThreadList->clear();
    mainThreadList->clear();
    mainLoopList->clear();
    synchronisationList->clear();
    destroyThreadDescs(manualThreadDescs);
    destroyThreadDescs(independentThreadDescs);

    // All threads are started before the first wait, so their start-up runs side by side rather
    // than one after the other.
    for (uint32_t i = 0; i < manualThreads->size(); ++i)
        (*manualThreads)[i]->start();
    for (uint32_t i = 0; i < independentThreads->size(); ++i)
        (*independentThreads)[i]->start();
    for (uint32_t i = 0; i < manualThreads->size(); ++i)
        (*manualThreads)[i]->waitStarted();
    for (uint32_t i = 0; i < independentThreads->size(); ++i)
        (*independentThreads)[i]->waitStarted();

    // Goes by document order, not schedule order. An enabled module without an instance is
    // reported here, whether its creation failed or no list names it.
    for (uint32_t i = 0; i < descriptors->size(); ++i) {
        QeModuleDescriptor* desc = (*descriptors)[i];
        if (!desc->enabled)
            continue;
        if (desc->module != nullptr) {
            callOnCreatingThread(desc, OP_POST_CREATE);
        } else {
            qeTraceChannel("ENGINE", "modules: \"%s\" was not created\n", desc->name);
            qeSetErrno(QE_EPERM);
        }
    }
    return scope.code;
}

// Lets each created module look up others through the system. It needs start to have finished, so
// that findModule can see all created modules whatever their order.
QEerrno QeModuleSystem::resolveDependencies()
{
    QeErrnoScope scope;
    state = STATE_RESOLVING;
    QEerrno ending = QE_OK;
    for (uint32_t i = 0; descriptors != nullptr && i < descriptors->size(); ++i) {
        QeModuleDescriptor* desc = (*descriptors)[i];
        if (desc->module == nullptr)
            continue;
        if (onUpdateThread(desc)) {
            // Codes recorded on the update thread do not reach this scope, so the returned value
            // is kept and ends the pass. For other modules the pass continues and only recorded
            // codes count.
            ending = callOnCreatingThread(desc, OP_RESOLVE);
            if (ending != QE_OK)
                break;
        } else {
            callOnCreatingThread(desc, OP_RESOLVE);
        }
    }
    return scope.code != QE_OK ? scope.code : ending;
}

QEerrno QeModuleSystem::initialise()
{
    state = STATE_INITIALISING;
    QEerrno result = QE_OK;
    for (uint32_t i = 0; descriptors != nullptr && i < descriptors->size(); ++i) {
        QeModuleDescriptor* desc = (*descriptors)[i];
        if (!desc->enabled || desc->module == nullptr)
            continue;
        // Decides which code is reported: a module of the update thread passes on its own error,
        // one called directly is reported as QE_EFAULT.
        const bool remote = onUpdateThread(desc);
        const QEerrno err = callOnCreatingThread(desc, OP_INITIALISE);
        if (err != QE_OK) {
            qeTraceChannel("ENGINE", "modules: \"%s\" failed to initialise (%d)\n", desc->name, int(err));
            result = qeSetErrno(remote ? err : QE_EFAULT);
            // The first failure ends the pass, so modules later in the document are not
            // initialised.
            break;
        }
    }
    state = STATE_INITIALISED;
    return result;
}

void QeModuleSystem::shutdown()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit shutdown. Without
    // a descriptor list nothing was loaded or started.
    if (state == STATE_SHUTTING_DOWN || descriptors == nullptr)
        return;
    state = STATE_SHUTTING_DOWN;
    // Reverse document order, so a module is told before those listed ahead of it, which it may
    // depend on. Only modules active in the current contexts are told they are leaving.
    for (uint32_t i = descriptors->size(); i > 0; --i) {
        QeModuleDescriptor* desc = (*descriptors)[i - 1];
        if (desc->module != nullptr && QeModuleContextSet::meets(desc->contextMask, activeContexts))
            callOnCreatingThread(desc, OP_CONTEXT_LEFT);
    }
    // A pass of its own: every leaving call is finished before the first module shuts down, and no
    // module is destroyed until all have shut down.
    for (uint32_t i = descriptors->size(); i > 0; --i) {
        QeModuleDescriptor* desc = (*descriptors)[i - 1];
        if (desc->module != nullptr)
            callOnCreatingThread(desc, OP_SHUTDOWN);
    }
    if (manualThreads != nullptr && independentThreads != nullptr) {
        // All threads are asked to stop before any is joined, so they wind down together. The
        // objects are deleted only after every join, when no thread uses them any more.
        for (uint32_t i = 0; i < manualThreads->size(); ++i)
            (*manualThreads)[i]->stop();
        for (uint32_t i = 0; i < independentThreads->size(); ++i)
            (*independentThreads)[i]->stop();
        for (uint32_t i = 0; i < manualThreads->size(); ++i)
            (*manualThreads)[i]->join();
        for (uint32_t i = 0; i < independentThreads->size(); ++i)
            (*independentThreads)[i]->join();
        for (uint32_t i = 0; i < manualThreads->size(); ++i)
            qeDeleteFromPool(pool, (*manualThreads)[i]);
        for (uint32_t i = 0; i < independentThreads->size(); ++i)
            qeDeleteFromPool(pool, (*independentThreads)[i]);
        manualThreads->clear();
        independentThreads->clear();
    }
    // Freed after the threads, which hold pointers to their schedules, and before the modules that
    // the schedule entries point to.
    qeDeleteFromPool(pool, updateThreadSchedule);
    qeDeleteFromPool(pool, mainThreadSchedule);
    qeDeleteFromPool(pool, mainLoopSchedule);
    qeDeleteFromPool(pool, synchroniser);
    updateThreadSchedule = mainThreadSchedule = mainLoopSchedule = nullptr;
    synchroniser = nullptr;
    if (threadSchedules != nullptr) {
        for (uint32_t i = 0; i < threadSchedules->size(); ++i)
            qeDeleteFromPool(pool, (*threadSchedules)[i]);
        threadSchedules->clear();
    }
    // The update thread must still be running here, because the modules it created are also
    // destroyed on it.
    for (uint32_t i = descriptors->size(); i > 0; --i) {
        QeModuleDescriptor* desc = (*descriptors)[i - 1];
        if (desc->module != nullptr)
            callOnCreatingThread(desc, OP_DESTROY);
    }
    // Descriptors go last, since OP_DESTROY needs their creator pointer.
    for (uint32_t i = 0; i < descriptors->size(); ++i)
        qeDeleteFromPool(pool, (*descriptors)[i]);
    descriptors->clear();
    // The table's module pointers are dead now; once it is cleared, findModule returns null.
    if (modulesByName != nullptr)
        modulesByName->clear();
    // Only forgotten, not deleted: the caller of start owns this thread.
    updateThread = nullptr;
}

// ---- contexts and per-frame operations ----

QEerrno QeModuleSystem::setActiveContexts(const QeModuleContextSet& set)
{
    // Kept for getActiveContexts and for shutdown, which uses it to choose the modules to tell.
    // The schedules switch at their next update, the synchroniser at once.
    activeContexts = set;
    QeModuleSchedule* fixed[3] = {mainThreadSchedule, updateThreadSchedule, mainLoopSchedule};
    for (QeModuleSchedule* schedule : fixed) {
        if (schedule != nullptr)
            schedule->request(set);
    }
    if (synchroniser != nullptr)
        synchroniser->setContexts(set);
    for (uint32_t i = 0; threadSchedules != nullptr && i < threadSchedules->size(); ++i)
        (*threadSchedules)[i]->request(set);
    return QE_OK;
}

QeModuleContextSet QeModuleSystem::getActiveContexts() const
{
    return activeContexts;
}

QEerrno QeModuleSystem::contextSetFromName(const char* name, QeModuleContextSet* out) const
{
    return contextTable.lookup(name, out);
}

QEerrno QeModuleSystem::contextSetFromMask(const char* text, QeModuleContextSet* out) const
{
    return contextTable.parseMask(text, out);
}

QeModule* QeModuleSystem::findModule(const char* name) const
{
    if (name == nullptr || modulesByName == nullptr)
        return nullptr;
    char key[64]; // names are kept to 63 characters
    // Cut in the same way as the stored names, so a longer name still finds its module. Names that
    // agree in their first 63 characters count as the same.
    qeStringCopy(key, name, sizeof(key));
    for (uint32_t i = 0; i < modulesByName->size(); ++i) {
        if (nameIs((*modulesByName)[i].name, key))
            return (*modulesByName)[i].module;
    }
    return nullptr;
}

// Used directly by the owner of a frame loop and, through runSchedule, by the module threads. The
// schedule must be run by one thread only.
QEerrno QeModuleSystem::update(QeModuleSchedule* schedule, const QeFrameTiming& timing)
{
    if (schedule == nullptr)
        return qeSetErrno(QE_EINVAL);
    return schedule->update(timing);
}

QEerrno QeModuleSystem::synchronise()
{
    // Before start and after shutdown there is no synchroniser, and the call does nothing.
    return synchroniser != nullptr ? synchroniser->synchronise() : QE_OK;
}

// Hands the frame's timing to each manual thread and returns without waiting; waitManualThreads is
// its counterpart. A refused kick is remembered, and the remaining threads are still kicked.
QEerrno QeModuleSystem::kickManualThreads(const QeFrameTiming& timing)
{
    QEerrno last = QE_OK;
    for (uint32_t i = 0; manualThreads != nullptr && i < manualThreads->size(); ++i) {
        const QEerrno err = (*manualThreads)[i]->kick(timing);
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeModuleSystem::waitManualThreads()
{
    // Waits for the threads one after another, so it returns when the slowest is done. Errors from
    // their updates are not reported here.
    for (uint32_t i = 0; manualThreads != nullptr && i < manualThreads->size(); ++i)
        (*manualThreads)[i]->waitDone();
    return QE_OK;
}

uint32_t QeModuleSystem::manualThreadCount() const
{
    return manualThreads != nullptr ? manualThreads->size() : 0;
}

uint32_t QeModuleSystem::independentThreadCount() const
{
    return independentThreads != nullptr ? independentThreads->size() : 0;
}

QeModuleManualThread* QeModuleSystem::manualThreadAt(uint32_t index) const
{
    // The count is 0 when the array is missing or empty, so this one test covers a null array as
    // well as an index past the end.
    return index < manualThreadCount() ? (*manualThreads)[index] : nullptr;
}

QeModuleIndependentThread* QeModuleSystem::independentThreadAt(uint32_t index) const
{
    return index < independentThreadCount() ? (*independentThreads)[index] : nullptr;
}

} // namespace qevo
