/*
 * Exercises a world object list end to end: creating, activating, archiving, restoring, reloading
 * and destroying objects, and the binary archive that carries their state across a reload. A
 * fixture builds small objects from one XML template; a float in the first child stands for their
 * state, so a value set before an operation can be looked for after it. The tests watch the list's
 * look-ups, the registry's groups, the shared log of component events and the pool's live count
 * together, because a wrong step may show in just one of them. Archives are written from the list
 * into a byte vector, then read back after beginReload and re-creation of the objects.
 */
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/source/engine/systems/world/builder/QeWorldTestSupport.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// A component with real state: a float and, when asked, a run of padding bytes.
class StateLeaf : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Writes the float first and the padding after it. With padding 0 the state is just the
    // float's 4 bytes, which the archive layout test counts on when it skips over a built record.
    QEerrno writeState(QeLengthValueSerialiser& visitor) override
    {
        QeValuePointer v(qeValueTypeFloat(), static_cast<void*>(&value));
        QEerrno err = visitor.typedValue(v);
        if (err == QE_OK && padding > 0) {
            // These bytes die at the end of this block, so the visitor has to be done with them by
            // the time blob returns.
            std::vector<uint8_t> bytes(padding, 0xAB);
            QeLengthValueBlob blob{bytes.data(), padding};
            err = visitor.blob(nullptr, &blob);
        }
        return err;
    }
    // Handles the float alone. The one test that sets padding expects archiving to be refused, so
    // padded state is not read back through here.
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override
    {
        QeValuePointer v(qeValueTypeFloat(), static_cast<void*>(&value));
        return visitor.typedValue(v);
    }
    // Hands out the address of the field itself, so a write through the registry lands in this
    // component and a direct write is seen by registry readers. The address is good only while the
    // component lives.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t) override
    {
        return link.registerProperty(path, "value", &value, sizeof(value), "update-thread");
    }
    float value = 0.0f;
    uint32_t padding = 0;
};
// The type name doubles as the first half of a property path, as in "StateLeaf.value", and is what
// the template's type attribute names.
const QeObjectTypeInfo StateLeaf::typeInfo("StateLeaf", "StateLeaf", &QeGameComponent::typeInfo);

// Size 3 counts the root and its two children. The order matters: gauge() takes the first child by
// position, and "light" is the component whose events show in the log.
const char* kTemplates = "<templates count=\"1\"><template name=\"kart\"><components size=\"3\">"
                         "<component name=\"root\" type=\"WorldObject\">"
                         "<component name=\"gauge\" type=\"StateLeaf\"/>"
                         "<component name=\"light\" type=\"TestLeaf\"/>"
                         "</component></components></template></templates>";

// Copies four characters in memory order, so the result equals a word read raw from the archive
// whatever the machine's byte order. The text must have at least four characters.
uint32_t tag(const char* text)
{
    uint32_t word;
    memcpy(&word, text, 4);
    return word;
}

class WorldObjectListTest : public ::testing::Test {
protected:
    WorldObjectListTest()
        : registry(pool), definitions(pool, nullptr), stateFactory("StateLeaf"), leafFactory("TestLeaf"),
          templates(definitions, pool)
    {
        // The log and the failure plans are globals shared by the tests, so entries left by an
        // earlier test would otherwise count in this one.
        g_worldLog.clear();
        g_worldFailures.clear();
        definitions.factories.add(stateFactory, pool);
        definitions.factories.add(leafFactory, pool);
        definitions.factories.registerWorldObjectFactory(pool, nullptr);
        QeMemoryReadStream stream(kTemplates, uint32_t(strlen(kTemplates)));
        QeXmlReader reader(&stream, &pool, 2048);
        EXPECT_EQ(reader.open(), QE_OK);
        EXPECT_EQ(templates.readTemplates(reader), QE_OK);
        reader.close();
        list = std::make_unique<QeWorldObjectList>(pool, definitions, registry);
    }
    // Runs before the members are destroyed, so a failure plan still standing cannot act while the
    // list tears its objects down.
    ~WorldObjectListTest() override { g_worldFailures.clear(); }

    // The instance of object `n`: name "kart<n>", id bytes all n.
    QeGameObjectInstance& instance(int n, uint8_t flags = 0)
    {
        // Fills the vector up to index n: asking for 2 first makes 0, 1 and 2. The instances sit
        // behind unique pointers, so references given out earlier survive when the vector grows.
        while (instances.size() <= size_t(n))
            instances.push_back(std::make_unique<QeGameObjectInstance>(pool));
        QeGameObjectInstance& i = *instances[n];
        // Name, id and flags are set again on every call. A later call without flags therefore
        // puts them back to 0, and a name changed by a test is lost.
        i.setTemplateName("kart");
        i.name.assign(("kart" + std::to_string(n)).c_str());
        memset(i.uniqueId, n, sizeof(i.uniqueId));
        i.flags = flags;
        return i;
    }
    // Each n has its own row, so several ids can be in use in one expression and the pointers stay
    // good for the whole run. n must be 0 to 15.
    static const uint8_t* id(int n)
    {
        static uint8_t ids[16][16];
        memset(ids[n], n, 16);
        return ids[n];
    }
    // Mode 0 asks for an active object and mode 1 for an inactive one. The value is set on the
    // finished component, after createObject, so it is state that the template and the instance
    // know nothing of.
    QeWorldObjectRecord* create(int n, uint32_t mode, float value = 0.0f)
    {
        QeWorldObjectRecord* record = nullptr;
        EXPECT_EQ(list->createObject(id(n), instance(n), &record, mode), QE_OK);
        if (record != nullptr)
            gauge(*record)->value = value;
        return record;
    }
    // Goes by position, the first child in the template. An archived record has no root, so
    // callers that dereference the result must use it on built records.
    static StateLeaf* gauge(const QeWorldObjectRecord& record)
    {
        QeWorldObjectComponent* root = qeSafeCast<QeWorldObjectComponent>(record.root);
        return root != nullptr ? qeSafeCast<StateLeaf>(root->children[0]) : nullptr;
    }

    // Writes into a 64 KiB buffer and then cuts the vector to the stream's position, so the size
    // of the result is the exact length of the archive. The truncation test depends on that.
    std::vector<uint8_t> writeArchive()
    {
        std::vector<uint8_t> bytes(1 << 16);
        QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        QeLengthValueWriter writer;
        writer.setStream(&stream);
        QeWorldObjectArchive archive(*list);
        EXPECT_EQ(archive.write(writer), QE_OK);
        bytes.resize(stream.tell());
        return bytes;
    }
    // Returns the error instead of checking it, because the malformed archive tests expect a
    // failure here.
    QEerrno readArchive(const std::vector<uint8_t>& bytes)
    {
        QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        QeLengthValueReader reader;
        reader.setStream(&stream);
        QeWorldObjectArchive archive(*list);
        return archive.read(reader);
    }

    // Members are destroyed in reverse order. The list goes first, while the registry, definitions
    // and instances it works with still exist, and the pool goes last, after the users of its
    // memory.
    QeTestPool pool;
    QePropertyRegistry registry;
    QeGameObjectDefinitions definitions;
    QeComponentFactoryOf<StateLeaf> stateFactory;
    QeComponentFactoryOf<QeTestLeaf> leafFactory;
    QeGameObjectTemplatesAsset templates;
    std::vector<std::unique_ptr<QeGameObjectInstance>> instances;
    std::unique_ptr<QeWorldObjectList> list;
};

} // namespace

// Mode 0 files the object as active and makes its registry group; mode 1 files it as inactive
// without a group; mode 2 is refused. The instance's flags are carried over to the record's own
// flag set, and ACTIVE is added for mode 0.
TEST_F(WorldObjectListTest, CreationFilesTheObjectByModeAndCopiesTheInstanceFlags)
{
    QeWorldObjectRecord* active = nullptr;
    ASSERT_EQ(list->createObject(id(1), instance(1, QE_GAME_OBJECT_PERSIST | QE_GAME_OBJECT_NETWORK), &active, 0),
              QE_OK);
    EXPECT_EQ(active->flags, uint32_t(QE_WORLD_OBJECT_PERSIST | QE_WORLD_OBJECT_NETWORK | QE_WORLD_OBJECT_ACTIVE));
    EXPECT_TRUE(registry.hasGroup("kart1"));
    EXPECT_EQ(qeSafeCast<QeGameComponentHierarchy>(active->root)->objectId, active->objectId);
    // StateLeaf logs nothing, so the log holds the light's events alone and shows that init comes
    // before activate.
    EXPECT_EQ(g_worldLog, (std::vector<std::string>{"light.init", "light.activate"}));

    QeWorldObjectRecord* inactive = nullptr;
    ASSERT_EQ(list->createObject(id(2), instance(2, QE_GAME_OBJECT_ARCHIVE), &inactive, 1), QE_OK);
    EXPECT_EQ(inactive->flags, uint32_t(QE_WORLD_OBJECT_ARCHIVE));
    EXPECT_FALSE(registry.hasGroup("kart2"));

    EXPECT_EQ(list->getActive().size(), 1u);
    EXPECT_EQ(list->findById(id(1)), active);
    EXPECT_EQ(list->findById(id(2)), nullptr);
    EXPECT_EQ(list->findInactiveById(id(2)), inactive);
    // The object is named "kart1", so finding it as "KART1" shows that the look-up ignores case.
    EXPECT_EQ(list->findByName("KART1"), active);
    EXPECT_EQ(list->findByName("kart2"), nullptr); // names are looked up among active objects

    // Starts out pointing at a real record, so the null seen afterwards proves that a failed call
    // clears its output.
    QeWorldObjectRecord* other = active;
    g_worldLog.clear();
    EXPECT_EQ(list->createObject(id(3), instance(3), &other, 2), QE_EFAULT);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(g_worldLog.empty()); // nothing was built for a bad mode

    // Activation moves the same record to the active list and adds its group. The second call
    // finds it no longer among the inactive objects, hence QE_ENOENT.
    ASSERT_EQ(list->activateObject(*inactive), QE_OK);
    EXPECT_TRUE(inactive->isActive());
    EXPECT_TRUE(registry.hasGroup("kart2"));
    EXPECT_EQ(list->activateObject(*inactive), QE_ENOENT);
}

TEST_F(WorldObjectListTest, AFailedActivationDestroysTheNewObject)
{
    ASSERT_EQ(list->destroyObject(create(1, 0)), QE_OK); // grows the list and the registry
    // The light is built and initialised before its activate fails, so createObject has a whole
    // object to undo. The error reaches the caller unchanged, and the live count must return to
    // the value taken next.
    g_worldFailures.push_back(QeFailPlan{"light", "activate", QE_EBUSY});
    const int live = pool.getLiveCount();
    QeWorldObjectRecord* record = nullptr;
    EXPECT_EQ(list->createObject(id(1), instance(1), &record, 0), QE_EBUSY);
    EXPECT_EQ(record, nullptr);
    EXPECT_TRUE(list->getActive().isEmpty());
    EXPECT_FALSE(registry.hasGroup("kart1"));
    EXPECT_EQ(g_worldLog.back(), "light.destroyed");
    EXPECT_EQ(pool.getLiveCount(), live);
}

// The first object to use a name owns the registry group of that name. A second one still becomes
// active without owning it, so destroying the second must leave the group to the first.
TEST_F(WorldObjectListTest, AnObjectSharingAnotherObjectsNameNeverRemovesItsGroup)
{
    QeWorldObjectRecord* first = create(1, 0);
    QeWorldObjectRecord* second = nullptr;
    instance(2).name.assign("kart1");
    // Passes instances[2] directly, since calling instance(2) again would set the name back to
    // "kart2". QE_EEXIST here reports the clash of names, not a missing object: the record is
    // handed back and still has to be destroyed.
    EXPECT_EQ(list->createObject(id(2), *instances[2], &second, 0), QE_EEXIST);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(list->destroyObject(second), QE_OK);
    EXPECT_TRUE(registry.hasGroup("kart1"));
    EXPECT_EQ(list->destroyObject(first), QE_OK);
    EXPECT_FALSE(registry.hasGroup("kart1"));
}

// What an animation writes into a sibling component (the animated camera's "AnimCamera.position")
// reaches that component's own field, bound the first time it is asked for.
TEST_F(WorldObjectListTest, AnExposedFieldIsBoundOnDemandUnderItsComponentsType)
{
    QeWorldObjectRecord* record = create(1, 0);
    ASSERT_NE(record, nullptr);
    QePropertyHandle value;
    // The group is the object's name, and the path is the component's type and the field. The
    // component's own name, "gauge", plays no part.
    registry.acquire(&value, "kart1", "StateLeaf.value", QE_PROPERTY_WRITER);
    ASSERT_TRUE(value.isValid());
    const float written = 4.5f;
    EXPECT_EQ(registry.setRaw(value, &written, sizeof(written)), QE_OK);
    EXPECT_EQ(gauge(*record)->value, 4.5f);
    // Checks the other direction: a direct write to the field shows in the next getRaw, so the
    // registry reads the field and keeps no copy of 4.5.
    gauge(*record)->value = 7.0f;
    float read = 0.0f;
    EXPECT_EQ(registry.getRaw(value, &read, sizeof(read)), QE_OK);
    EXPECT_EQ(read, 7.0f);

    QePropertyHandle transform;
    registry.acquire(&transform, "kart1", "WorldObject.transform", QE_PROPERTY_READER);
    EXPECT_TRUE(transform.isValid());

    struct Missing {
        const char* group;
        const char* path;
    };
    // Near misses, each wrong in one way: a field the type lacks, a path without its type, a
    // component that does not expose the field, and an object that was never created.
    const Missing missing[] = {{"kart1", "StateLeaf.other"}, {"kart1", "value"}, {"kart1", "TestLeaf.value"},
                               {"kart2", "StateLeaf.value"}};
    for (const Missing& m : missing) {
        QePropertyHandle handle;
        registry.acquire(&handle, m.group, m.path, QE_PROPERTY_READER);
        EXPECT_FALSE(handle.isValid()) << m.group << "." << m.path;
    }
    EXPECT_EQ(registry.release(&value), QE_OK);
    EXPECT_EQ(registry.release(&transform), QE_OK);
    EXPECT_EQ(list->destroyObject(record), QE_OK);
}

TEST_F(WorldObjectListTest, ArchivingAndRestoringKeepsTheStateAndFilesByMode)
{
    // Both modes run on one list and reuse id 1, so each pass must end by destroying its object.
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        QeWorldObjectRecord* record = create(1, 0, 3.5f);
        // The record outlives its components: archiving frees the root and leaves the state in
        // stateBlock, so pointers to the record stay good while pointers to its components do not.
        // A second archive call finds nothing to archive.
        ASSERT_EQ(list->archiveObject(*record), QE_OK);
        EXPECT_TRUE(record->isArchived());
        EXPECT_FALSE(record->isActive());
        EXPECT_EQ(record->root, nullptr);
        EXPECT_NE(record->stateBlock, nullptr);
        EXPECT_FALSE(registry.hasGroup("kart1"));
        EXPECT_EQ(list->findArchivedById(id(1)), record);
        EXPECT_EQ(list->findById(id(1)), nullptr);
        EXPECT_EQ(list->archiveObject(*record), QE_ENOENT);

        // Restoring needs the instance again, since the components are built anew before the saved
        // state is put back. The 3.5 can come only from the state block, as a new gauge starts at
        // 0.
        ASSERT_EQ(list->restoreObject(*record, *instances[1], mode), QE_OK);
        EXPECT_FALSE(record->isArchived());
        EXPECT_EQ(record->stateBlock, nullptr);
        EXPECT_EQ(gauge(*record)->value, 3.5f);
        EXPECT_EQ(record->isActive(), mode == 0);
        EXPECT_EQ(registry.hasGroup("kart1"), mode == 0);
        EXPECT_EQ(mode == 0 ? list->findById(id(1)) : list->findInactiveById(id(1)), record);
        EXPECT_TRUE(list->getArchived().isEmpty());
        EXPECT_EQ(list->destroyObject(record), QE_OK);
    }
}

TEST_F(WorldObjectListTest, AStateLargerThanTheWorkBufferIsNotArchivedAndNothingIsLost)
{
    QeWorldObjectRecord* record = create(1, 0, 2.0f);
    // The float in front of the padding takes 4 bytes, so the state is larger than the work buffer
    // by at least those 4. The refused object must stay active, keep its group and keep its value.
    gauge(*record)->padding = QeWorldObjectList::kWorkBufferSize;
    EXPECT_EQ(list->archiveObject(*record), QE_EOVERFLOW);
    EXPECT_FALSE(record->isArchived());
    EXPECT_TRUE(record->isActive());
    EXPECT_TRUE(registry.hasGroup("kart1"));
    EXPECT_EQ(list->findById(id(1)), record);
    EXPECT_EQ(gauge(*record)->value, 2.0f);
}

TEST_F(WorldObjectListTest, APoolThatRunsOutLeavesTheObjectWhereItWas)
{
    // Created inactive, so this covers a failed archive from the other list.
    QeWorldObjectRecord* record = create(1, 1, 2.0f);
    // From here the pool refuses to allocate; -1 below lifts the limit, so the rest of the test
    // and the teardown run with a working pool.
    pool.failAfter(0);
    EXPECT_EQ(list->archiveObject(*record), QE_ENOMEM);
    pool.failAfter(-1);
    EXPECT_EQ(list->findInactiveById(id(1)), record);
    EXPECT_EQ(gauge(*record)->value, 2.0f);
}

// Object 3 is created before object 4 but is inactive, so reading 4 first shows that the order
// comes from the lists and not from creation.
TEST_F(WorldObjectListTest, TheArchiveWritesArchivedRecordsAsBlocksThenActiveBeforeInactive)
{
    QeWorldObjectRecord* a = create(1, 0);
    QeWorldObjectRecord* b = create(2, 0);
    create(3, 1);
    create(4, 0);
    ASSERT_EQ(list->archiveObject(*a), QE_OK);
    ASSERT_EQ(list->archiveObject(*b), QE_OK);

    const std::vector<uint8_t> bytes = writeArchive();
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    auto word = [&] {
        uint32_t w = 0;
        EXPECT_EQ(stream.readExact(&w, 4), QE_OK);
        return w;
    };
    // The fixture fills all 16 bytes of an id with the object's number, so the first byte is
    // enough to name it.
    auto objectId = [&] {
        uint8_t i[16];
        EXPECT_EQ(stream.readExact(i, 16), QE_OK);
        return int(i[0]);
    };
    // Each section opens and closes with the same tag: "wobs" around the whole, "arch" around
    // archived records and "woin" around built ones. A count follows the inner opening tags, and
    // each record is an id and then its data between two "wobj" tags.
    EXPECT_EQ(word(), tag("wobs"));
    EXPECT_EQ(word(), tag("arch"));
    EXPECT_EQ(word(), 2u);
    for (int n : {1, 2}) {
        EXPECT_EQ(objectId(), n);
        EXPECT_EQ(word(), tag("wobj"));
        EXPECT_EQ(word(), uint32_t(QE_WORLD_OBJECT_ARCHIVED));
        // An archived record carries the length of its state, so it can be stepped over without
        // building the object.
        const uint32_t length = word();
        EXPECT_EQ(length, (n == 1 ? a : b)->stateLength);
        EXPECT_EQ(stream.skip(length), QE_OK);
        EXPECT_EQ(word(), tag("wobj"));
    }
    EXPECT_EQ(word(), tag("arch"));
    EXPECT_EQ(word(), tag("woin"));
    EXPECT_EQ(word(), 2u);
    // Built records: tag, flags, the gauge's float, the root's matrix, tag.
    for (int n : {4, 3}) {
        EXPECT_EQ(objectId(), n);
        EXPECT_EQ(word(), tag("wobj"));
        EXPECT_EQ(word(), n == 4 ? uint32_t(QE_WORLD_OBJECT_ACTIVE) : 0u);
        // A built record has no length word. The 4 bytes are the gauge's float and the 64 are a
        // matrix of 16 floats of 4 bytes.
        EXPECT_EQ(stream.skip(4 + 64), QE_OK);
        EXPECT_EQ(word(), tag("wobj"));
    }
    EXPECT_EQ(word(), tag("woin"));
    EXPECT_EQ(word(), tag("wobs"));
    EXPECT_EQ(stream.tell(), bytes.size());
}

TEST_F(WorldObjectListTest, AReloadRestoresEveryListFromTheArchive)
{
    QeWorldObjectRecord* archivedOne = create(1, 0, 1.0f);
    create(2, 0, 2.0f);
    create(3, 1, 3.0f);
    create(5, 1, 5.0f);
    ASSERT_EQ(list->archiveObject(*archivedOne), QE_OK);
    // Object 5 goes from the inactive list into the archive, while object 1 came from the active
    // one.
    ASSERT_EQ(list->archiveObject(*list->findInactiveById(id(5))), QE_OK);
    const std::vector<uint8_t> bytes = writeArchive();

    ASSERT_EQ(list->beginReload(), QE_OK);
    EXPECT_TRUE(list->getActive().isEmpty() && list->getInactive().isEmpty() && list->getArchived().isEmpty());
    EXPECT_FALSE(registry.hasGroup("kart2"));
    // The world's instances come back; while reloading every object waits inactive. Object 1 is
    // re-created too (its archived state must win); object 5 is not.
    for (int n : {1, 2, 3})
        create(n, 0, -1.0f);
    // Mode 0 was asked for, yet all three are inactive until the archive says where they belong.
    // Their value of -1 marks them as newly built, so any older value seen later was read from the
    // archive.
    EXPECT_TRUE(list->isReloading());
    EXPECT_EQ(list->getInactive().size(), 3u);

    // Reading ends the reload and files each object as it was saved: 2 active, 3 inactive, 1 and 5
    // archived. Object 5 needs no re-created object, because an archived record holds its own
    // state.
    ASSERT_EQ(readArchive(bytes), QE_OK);
    EXPECT_FALSE(list->isReloading());
    ASSERT_NE(list->findById(id(2)), nullptr);
    EXPECT_EQ(gauge(*list->findById(id(2)))->value, 2.0f);
    EXPECT_TRUE(registry.hasGroup("kart2"));
    ASSERT_NE(list->findInactiveById(id(3)), nullptr);
    EXPECT_EQ(gauge(*list->findInactiveById(id(3)))->value, 3.0f);
    ASSERT_EQ(list->getArchived().size(), 2u);

    // Both archived objects restore to the state they were archived with.
    for (int n : {1, 5}) {
        QeWorldObjectRecord* record = list->findArchivedById(id(n));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(list->restoreObject(*record, instance(n), 0), QE_OK);
        EXPECT_EQ(gauge(*record)->value, float(n));
    }
}

// A built record can be read only into an object that exists again. Object 1 comes first in the
// archive and is read in full; object 2 is missing and stops the read with QE_EIO, which still
// ends the reload.
TEST_F(WorldObjectListTest, AnArchiveNamingAnObjectThatWasNotRecreatedFails)
{
    create(1, 0, 1.0f);
    create(2, 0, 2.0f);
    const std::vector<uint8_t> bytes = writeArchive();
    ASSERT_EQ(list->beginReload(), QE_OK);
    create(1, 0, -1.0f);
    EXPECT_EQ(readArchive(bytes), QE_EIO);
    // The object read before the failure keeps its place and state.
    ASSERT_NE(list->findById(id(1)), nullptr);
    EXPECT_EQ(gauge(*list->findById(id(1)))->value, 1.0f);
    EXPECT_FALSE(list->isReloading());
}

TEST_F(WorldObjectListTest, MalformedArchivesAreRefusedWithoutHarm)
{
    create(1, 0, 1.0f);
    QeWorldObjectRecord* archivedOne = create(2, 0, 2.0f);
    ASSERT_EQ(list->archiveObject(*archivedOne), QE_OK);
    const std::vector<uint8_t> good = writeArchive();

    // Every cut of the archive is an error, never a read past its end.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ASSERT_EQ(list->beginReload(), QE_OK);
        create(1, 0);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        EXPECT_NE(readArchive(bytes), QE_OK) << cut;
    }

    // One 4-byte word of a good archive is replaced per case. The offsets add up as three words
    // (12), the 16-byte id (28) and one more tag (32), all inside the first archived entry.
    struct Case {
        const char* name;
        size_t offset; // byte changed
        uint32_t word;
    };
    // Offsets: "wobs" 0, "arch" 4, count 8, id 12, "wobj" 28, flags 32.
    const Case cases[] = {
        {"wrong outer tag", 0, tag("wobz")},
        {"wrong record tag", 28, tag("xobj")},
        {"archived entry stored as a built object", 32, 0},
    };
    // A fresh reload and a fresh copy of the good bytes keep one case from affecting the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(list->beginReload(), QE_OK);
        create(1, 0);
        std::vector<uint8_t> bytes = good;
        memcpy(&bytes[c.offset], &c.word, 4);
        EXPECT_EQ(readArchive(bytes), QE_EIO);
    }
}

TEST_F(WorldObjectListTest, DestroyingAndRemovingEverythingReturnsAllMemory)
{
    // The instances and the registry's group table stay; take the baseline after making them.
    for (int n = 1; n <= 4; ++n)
        create(n, 0);
    ASSERT_EQ(list->removeAll(), QE_OK);
    const int live = pool.getLiveCount();
    {
        // A second list on the same pool and registry, in its own scope, so whatever it fails to
        // give back shows against the baseline.
        QeWorldObjectList other(pool, definitions, registry);
        QeWorldObjectRecord* records[3] = {};
        // Leaves one object in each state: the first active, the second inactive and the third
        // archived just below.
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(other.createObject(id(n + 1), instance(n + 1), &records[n], n == 1 ? 1 : 0), QE_OK);
        ASSERT_EQ(other.archiveObject(*records[2]), QE_OK);
        QeWorldObjectRecordArray actives(pool);
        // With no capacity and no room to grow, the array cannot take even the one active object,
        // so appendActive has to report it.
        actives.setCapacity(0, 0);
        EXPECT_EQ(other.appendActive(actives), QE_ENOMEM);
        EXPECT_EQ(other.destroyObject(records[0]), QE_OK);
        EXPECT_FALSE(registry.hasGroup("kart1"));
        EXPECT_EQ(other.removeAll(), QE_OK);
        EXPECT_TRUE(other.getInactive().isEmpty() && other.getArchived().isEmpty());
        // Created after removeAll so that the list's destructor still has an active object and its
        // group to clear away.
        ASSERT_EQ(other.createObject(id(4), instance(4), &records[0], 0), QE_OK);
    } // the rest goes with the list
    EXPECT_FALSE(registry.hasGroup("kart4"));
    // Lets the registry drop records it no longer needs before the count, so they do not look like
    // a leak.
    registry.collectRecords();
    EXPECT_EQ(pool.getLiveCount(), live);
}
