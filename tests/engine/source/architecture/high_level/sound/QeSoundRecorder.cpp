// The recording manager doubles and their makers.
#include "QeSoundRecorder.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

using namespace qevo;

namespace qetest {

// Set by the recorder's constructor and cleared by its destructor. The doubles reach the recorder
// through it, since they are built by makers that receive no recorder.
QeSoundRecorder* QeSoundRecorder::current = nullptr;

namespace {

// Dereferences without a check, so the doubles below may be called only while a recorder exists.
QeSoundRecorder& recorder()
{
    return *QeSoundRecorder::current;
}

class RecordingEventTable : public QeSoundEventDescriptionTable {
public:
    // Leaves both outputs untouched when nothing is found. Of several confirmed events sharing a
    // name id, the one added first wins; an entry in the unloaded bank is passed over and the
    // search goes on.
    QEerrno findEvent(uint32_t nameId, uint16_t* bankIndex, uint16_t* eventIndex) override
    {
        for (const QeSoundRecorder::Event& event : recorder().events)
            if (event.nameId == nameId && confirm(event.bankIndex, event.eventIndex)) {
                *bankIndex = event.bankIndex;
                *eventIndex = event.eventIndex;
                return QE_OK;
            }
        return QE_ENOENT;
    }
    bool confirm(uint16_t bankIndex, uint16_t eventIndex) override { return find(bankIndex, eventIndex) != nullptr; }
    const char* getEventName(uint16_t bankIndex, uint16_t eventIndex) override
    {
        const QeSoundRecorder::Event* event = find(bankIndex, eventIndex);
        return event != nullptr ? event->name : nullptr;
    }

private:
    static const QeSoundRecorder::Event* find(uint16_t bankIndex, uint16_t eventIndex)
    {
        // Compared as int, so the default of -1 matches no 16-bit bank index and every bank counts
        // as loaded.
        if (int(bankIndex) == recorder().unloadedBank)
            return nullptr;
        for (const QeSoundRecorder::Event& event : recorder().events)
            if (event.bankIndex == bankIndex && event.eventIndex == eventIndex)
                return &event;
        return nullptr;
    }
};

class RecordingEventManager : public QeSoundEventManager {
public:
    QEerrno post(QeSoundEventDescriptionHandle& event) override
    {
        // One countdown serves both kinds of post: with failPosts at 2, the next two calls to post
        // or postOn fail and leave no record, and the third is recorded.
        if (recorder().failPosts > 0) {
            --recorder().failPosts;
            return QE_EINVAL;
        }
        recorder().posts.push_back({event.bankIndex, event.eventIndex, nullptr, {0, 0, 0, 0}});
        return QE_OK;
    }
    QEerrno postOn(QeSoundEventDescriptionHandle& event, QeSoundGameObject& gameObject) override
    {
        if (recorder().failPosts > 0) {
            --recorder().failPosts;
            return QE_EINVAL;
        }
        QeSoundPost record = {event.bankIndex, event.eventIndex, &gameObject, {0, 0, 0, 0}};
        // Copies four floats at the moment of posting, so later moves of the game object do not
        // change the record. The object itself is kept as a pointer.
        memcpy(record.position, gameObject.getPosition(), sizeof(record.position));
        recorder().posts.push_back(record);
        return QE_OK;
    }
};

// The engine holds these objects as opaque QeSoundObject references. The cast back is valid only
// for what createTopLevel below returned.
QeFakeSound& fake(QeSoundObject& object)
{
    return reinterpret_cast<QeFakeSound&>(object);
}

class FakeObjectManager : public QeSoundObjectManager {
public:
    QeSoundObject* createTopLevel(const QeSoundObjectDescriptionHandle& description, QeSoundGameParameterSet&,
                                  const void* instanceKey, QeSoundStateManager&) override
    {
        // Starts silent at the origin with a zero distance scale and no buses; playing turns true
        // only through start.
        QeFakeSound* sound = new QeFakeSound{description, instanceKey, {0, 0, 0, 0}, 0.0f, 0, false, false};
        recorder().sounds.push_back(sound);
        return reinterpret_cast<QeSoundObject*>(sound);
    }
    // Stores the answer as well as returning it, so with soundsStart false the sound also reports
    // itself finished in updateObject.
    bool start(QeSoundObject& object) override { return fake(object).playing = recorder().soundsStart; }
    bool updateObject(QeSoundObject& object) override { return fake(object).playing; }
    void stop(QeSoundObject& object) override { fake(object).playing = false; }
    // Only marks the sound. The recorder keeps it, so a test can still inspect it afterwards.
    void deactivate(QeSoundObject& object) override { fake(object).inactive = true; }
    void setPosition(QeSoundObject& object, const float position[4]) override { memcpy(fake(object).position, position, 16); }
    void setDistanceScale(QeSoundObject& object, float scale) override { fake(object).distanceScale = scale; }
    void setBusMask(QeSoundObject& object, uint32_t buses) override { fake(object).buses = buses; }
};

template <class T>
QeSoundManager* makeDouble(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<T>(args.general);
}

} // namespace

QeSoundRecorder::QeSoundRecorder()
{
    current = this;
    qeSoundSetManagerMaker(QeSoundManagerSlot::EventDescriptions, &makeDouble<RecordingEventTable>);
    qeSoundSetManagerMaker(QeSoundManagerSlot::Events, &makeDouble<RecordingEventManager>);
    qeSoundSetManagerMaker(QeSoundManagerSlot::Objects, &makeDouble<FakeObjectManager>);
    // The fake sounds are no run-time objects a mix group could hold.
    qeSoundSetManagerMaker(QeSoundManagerSlot::MixGroups, &makeDouble<QeSoundMixGroupManager>);
}

QeSoundRecorder::~QeSoundRecorder()
{
    qeSoundSetManagerMaker(QeSoundManagerSlot::EventDescriptions, nullptr);
    qeSoundSetManagerMaker(QeSoundManagerSlot::Events, nullptr);
    qeSoundSetManagerMaker(QeSoundManagerSlot::Objects, nullptr);
    qeSoundSetManagerMaker(QeSoundManagerSlot::MixGroups, nullptr);
    // Pointers that a test took from the sounds list end here.
    for (QeFakeSound* sound : sounds)
        delete sound;
    current = nullptr;
}

void QeSoundRecorder::addEvent(uint32_t nameId, uint16_t bankIndex, uint16_t eventIndex, const char* name)
{
    // Keeps the name pointer without copying the text, so the string must outlive its use through
    // getEventName.
    events.push_back({nameId, bankIndex, eventIndex, name});
}

} // namespace qetest
