/*
 * Compiles template and instance documents into binary packages, loads them and builds objects
 * from them. The text reader serves as the reference: the same document read as text and as a
 * package has to give the same instances, component trees and property values. Templates enter a
 * set of definitions through a templates asset, an instance names its template, and buildObject
 * joins the two into a component tree that the caller releases through the factories. The later
 * tests overwrite single words of good packages and expect an error code for each. Package words
 * are either value ids, with the bucket in the top byte, or references, with the highest bit set
 * and a byte offset in the low 23 bits.
 */
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"

#include "QeObjectPackage.h"
#include "QeWorldTestSupport.h"
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

std::vector<uint8_t> compile(const std::string& text)
{
    std::vector<uint8_t> package;
    std::string error;
    // A refused document marks the test as failed but does not end it; the caller then goes on
    // with whatever is in the package.
    EXPECT_TRUE(qetool::compileObjectDocument(std::vector<uint8_t>(text.begin(), text.end()), &package, &error)) << error;
    return package;
}

std::string sourceText(const char* relative)
{
    // Opened in binary so the characters arrive unchanged on every platform. A file that cannot be
    // opened gives an empty text.
    std::ifstream file(sourcePath(relative), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Package bytes in 16-aligned memory, as a bundle section holds them; checked on load.
struct Block {
    // Sized in whole words with room to spare: 20 bytes give 20 / 8 + 2 = 4 words, or 32 bytes.
    // The size field keeps the exact byte count, so the padding is not taken for package data.
    std::vector<uint64_t> words;
    uint32_t size = 0;
    QeValuePackage package{};

    explicit Block(const std::vector<uint8_t>& bytes) : words(bytes.size() / 8 + 2, 0), size(uint32_t(bytes.size()))
    {
        memcpy(words.data(), bytes.data(), bytes.size());
    }
    QEerrno load() { return qeLoadPackage(words.data(), size, &package); }
};

// The objects of one set of definitions: the sample world's component types as test doubles.
struct World {
    QeTestPool& pool;
    // The three factories answer to different type names but make the same class, so a Trigger or
    // an Event also describes itself as TestLeaf. They are declared before the definitions and so
    // outlive them.
    QeComponentFactoryOf<QeTestLeaf> trigger{"Trigger"};
    QeComponentFactoryOf<QeTestLeaf> event{"Event"};
    QeComponentFactoryOf<QeTestLeaf> leaf{"TestLeaf"};
    QeGameObjectDefinitions definitions;

    explicit World(QeTestPool& p) : pool(p), definitions(p, nullptr)
    {
        definitions.factories.add(trigger, pool);
        definitions.factories.add(event, pool);
        definitions.factories.add(leaf, pool);
        // Makes the "WorldObject" type available, which the test templates use for their root.
        definitions.factories.registerWorldObjectFactory(pool, nullptr);
    }
    QEerrno readText(QeGameObjectTemplatesAsset& asset, const std::string& text) { return readTemplatesText(pool, asset, text); }
    QEerrno readText(QeGameObjectInstancesAsset& asset, const std::string& text) { return readInstancesText(pool, asset, text); }
};

// Type short names, names and order of a component tree.
std::string describe(const QeGameComponent* c)
{
    // Gives for example "WorldObject:root(TestLeaf:a,TestLeaf:b)", so one string comparison covers
    // types, names, nesting and order.
    std::string out = std::string(c->getTypeInfo()->getShortName()) + ":" + c->name.text();
    // Only a hierarchy has children; the type is checked before the cast because a leaf has no
    // such array.
    if (c->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo)) {
        const QeGameComponentHierarchy* h = static_cast<const QeGameComponentHierarchy*>(c);
        out += "(";
        for (uint32_t i = 0; i < h->count; ++i)
            out += (i ? "," : "") + describe(h->children[i]);
        out += ")";
    }
    return out;
}

void componentNames(const QeGameComponent* c, std::vector<std::string>* out)
{
    // A parent comes before its children. The names are used afterwards to enter each component's
    // scope in turn.
    out->push_back(c->name.text());
    if (c->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo)) {
        const QeGameComponentHierarchy* h = static_cast<const QeGameComponentHierarchy*>(c);
        for (uint32_t i = 0; i < h->count; ++i)
            componentNames(h->children[i], out);
    }
}

// A property's value as comparable bytes: the characters of a text, the raw bytes otherwise.
std::string valueBytes(const QeTypedValue* value)
{
    if (value == nullptr)
        return "<none>";
    // Texts are compared by their characters and without their type name, so equal texts held in
    // different string types count as equal. Other values carry the type name, which keeps an
    // int32 and a float with the same bytes apart.
    if (value->type()->isText())
        return "text:" + std::string(static_cast<const QeStringBase*>(value->data())->c_str());
    return std::string(value->type()->getName()) + ":" +
           std::string(static_cast<const char*>(value->data()), value->type()->size());
}

const char* const kProperties[] = {"transform", "extent", "speed", "order", "enabled", "graph", "colour", "effect"};

std::string templatesDoc(const std::string& body, int count)
{
    return "<templates count=\"" + std::to_string(count) + "\">" + body + "</templates>";
}

// The smallest template with a default: a root with one child "leaf" whose speed is given. The
// child's type can be replaced by one that has no factory.
std::string leafTemplate(const char* name, const char* speed, const char* childType = "TestLeaf")
{
    return std::string("<template name=\"") + name + "\"><components size=\"2\"><component name=\"root\" type=\"WorldObject\">"
           "<component name=\"leaf\" type=\"" + childType + "\"/></component></components>"
           "<defaults><values name=\"leaf\"><value name=\"speed\" type=\"float\" value=\"" + speed + "\"/></values></defaults></template>";
}

// The speed a built object's first child read from its scope chain.
float builtSpeed(World& world, const char* templateName)
{
    QeGameObjectInstance instance(world.pool);
    instance.setTemplateName(templateName);
    QeGameComponent* root = nullptr;
    if (world.definitions.buildObject(instance, &root) != QE_OK)
        return -100.0f;
    // The casts rely on the shape leafTemplate gives: a hierarchy as root with a test leaf as its
    // first child.
    float speed = static_cast<QeTestLeaf*>(static_cast<QeGameComponentHierarchy*>(root)->children[0])->speed;
    // The built tree belongs to the caller and goes back through the factories, after the speed
    // has been copied out.
    world.definitions.factories.releaseComponent(*root);
    return speed;
}

} // namespace

// Two worlds are filled from the same documents, one by the text reader and one from compiled
// packages. Instance by instance, both build an object, and the trees are compared, then each
// component's properties.
TEST(QeGameObjectPackage, TheDataDocumentsBuildTheSameObjectsAsTextAndAsPackages)
{
    const std::string templatesText = sourceText("data/world/templates.xml");
    const std::string instancesText = sourceText("data/world/instances.xml");
    Block templatesPackage(compile(templatesText)), instancesPackage(compile(instancesText));
    ASSERT_EQ(templatesPackage.load(), QE_OK);
    ASSERT_EQ(instancesPackage.load(), QE_OK);

    QeTestPool pool;
    World text(pool), packaged(pool);
    QeGameObjectTemplatesAsset textTemplates(text.definitions, pool), packagedTemplates(packaged.definitions, pool);
    QeGameObjectInstancesAsset textInstances(pool), packagedInstances(pool);
    ASSERT_EQ(text.readText(textTemplates, templatesText), QE_OK);
    ASSERT_EQ(text.readText(textInstances, instancesText), QE_OK);
    ASSERT_EQ(packagedTemplates.readEntries(templatesPackage.package), QE_OK);
    // readEntries succeeds even when it skips a template, so the skipped template's code has to be
    // checked on its own.
    EXPECT_EQ(packagedTemplates.templateError, QE_OK);
    ASSERT_EQ(packagedInstances.buildInstances(instancesPackage.package), QE_OK);
    EXPECT_EQ(packagedTemplates.names.size(), textTemplates.names.size());
    EXPECT_EQ(packagedInstances.list.autoSpawn, textInstances.list.autoSpawn);
    ASSERT_EQ(packagedInstances.list.count(), textInstances.list.count());
    // Without an instance the loop below would compare nothing and pass.
    ASSERT_GT(textInstances.list.count(), 0u);

    uint32_t propertiesSeen = 0;
    for (uint32_t i = 0; i < textInstances.list.count(); ++i) {
        QeGameObjectInstance& a = textInstances.list.at(i);
        QeGameObjectInstance& b = packagedInstances.list.at(i);
        EXPECT_STREQ(a.name.c_str(), b.name.c_str());
        EXPECT_STREQ(a.templateName, b.templateName);
        EXPECT_EQ(memcmp(a.uniqueId, b.uniqueId, 16), 0) << i;
        EXPECT_EQ(a.flags, b.flags) << i;
        QeGameComponent* rootA = nullptr;
        QeGameComponent* rootB = nullptr;
        ASSERT_EQ(text.definitions.buildObject(a, &rootA), QE_OK) << i;
        ASSERT_EQ(packaged.definitions.buildObject(b, &rootB), QE_OK) << i;
        EXPECT_EQ(describe(rootA), describe(rootB));
        std::vector<std::string> names;
        // One list of names serves both sides, because the descriptions compared above already
        // contain the names.
        componentNames(rootA, &names);
        for (const std::string& component : names) {
            QeValueName scope;
            scope.set(component.c_str());
            // Both instances enter the scope of the same component, so the two lookups below start
            // from corresponding places.
            a.enterScope(scope);
            b.enterScope(scope);
            for (const char* property : kProperties) {
                const std::string value = valueBytes(a.scopeChain.find(property));
                EXPECT_EQ(value, valueBytes(b.scopeChain.find(property))) << a.name.c_str() << "." << component << "." << property;
                // Counts only values that were found. Two worlds that both found nothing would
                // agree everywhere, and the check after the loop rules that out.
                propertiesSeen += value != "<none>";
            }
        }
        // Each tree goes back to the factories of the world that built it.
        text.definitions.factories.releaseComponent(*rootA);
        packaged.definitions.factories.releaseComponent(*rootB);
    }
    EXPECT_GT(propertiesSeen, 10u);
}

// Refusals are recognised by a part of the message, so the wording around it may change. The same
// document compiled twice must give identical bytes.
TEST(QeGameObjectPackage, TheToolGivesTheSameBytesOnEveryRunAndRefusesWhatThePackageCannotHold)
{
    const std::string text = sourceText("data/world/templates.xml");
    EXPECT_EQ(compile(text), compile(text));

    struct Case {
        const char* text;
        const char* message; // part of the error
    };
    // The first document puts a component below a child of the root, one level more than a package
    // holds. The second announces two templates and has none. The third uses int8, which has no
    // bucket among the property types. The short uniqueid is an error here, whereas the text
    // reader leaves an id it cannot read at zero.
    const Case cases[] = {
        {"<templates count=\"1\"><template name=\"t\"><components size=\"3\"><component name=\"a\" type=\"WorldObject\">"
         "<component name=\"b\" type=\"TestLeaf\"><component name=\"c\" type=\"TestLeaf\"/></component></component>"
         "</components></template></templates>",
         "nests too deeply"},
        {"<templates count=\"2\"></templates>", "count"},
        {"<templates count=\"1\"><template name=\"t\"><components size=\"1\"><component name=\"a\" type=\"WorldObject\"/>"
         "</components><defaults><values name=\"a\"><value name=\"x\" type=\"int8\" value=\"1\"/></values></defaults>"
         "</template></templates>",
         "value list"},
        {"<instances count=\"1\"><instance name=\"i\" template=\"t\" uniqueid=\"123\"><overrides/></instance></instances>", "uniqueid"},
        {"<instances count=\"1\"><instance name=\"i\" template=\"t\"/></instances>", "overrides"},
        {"<things/>", "neither"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> package;
        std::string error;
        const std::string document = c.text;
        EXPECT_FALSE(qetool::compileObjectDocument(std::vector<uint8_t>(document.begin(), document.end()), &package, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(QeGameObjectPackage, APackagedTemplateOfFourComponentsGivesARootWithThreeChildren)
{
    QeTestPool pool;
    World world(pool);
    Block block(compile(templatesDoc("<template name=\"four\"><components size=\"4\"><component name=\"root\" type=\"WorldObject\">"
                                     "<component name=\"a\" type=\"TestLeaf\"/><component name=\"b\" type=\"Trigger\"/>"
                                     "<component name=\"c\" type=\"Event\"/></component></components></template>",
                                     1)));
    ASSERT_EQ(block.load(), QE_OK);
    QeGameObjectTemplatesAsset asset(world.definitions, pool);
    ASSERT_EQ(asset.readEntries(block.package), QE_OK);
    QeGameObjectTemplate* t = world.definitions.findTemplate("four");
    ASSERT_NE(t, nullptr);
    // The entry count includes the root, so four entries are the root and its three children.
    ASSERT_EQ(t->entryCount, 4u);
    EXPECT_EQ(t->entries[0].childCount, 3u);
    QeGameObjectInstance instance(pool);
    instance.setTemplateName("four");
    QeGameComponent* root = nullptr;
    ASSERT_EQ(world.definitions.buildObject(instance, &root), QE_OK);
    // The children keep the document's order. Trigger and Event show as TestLeaf because their
    // factories make that class.
    EXPECT_EQ(describe(root), "WorldObject:root(TestLeaf:a,TestLeaf:b,TestLeaf:c)");
    world.definitions.factories.releaseComponent(*root);
}

// The first template names a component type without a factory. It must not become findable, and it
// must not keep the one after it from being read.
TEST(QeGameObjectPackage, ATemplateThatFailsIsSkippedAndTheNextOneRead)
{
    QeTestPool pool;
    World world(pool);
    Block block(compile(templatesDoc(leafTemplate("nofactory", "1", "Nothing") + leafTemplate("good", "2"), 2)));
    ASSERT_EQ(block.load(), QE_OK);
    QeGameObjectTemplatesAsset asset(world.definitions, pool);
    QeErrnoScope scope;
    // The reading as a whole succeeds; the code of the failed template is kept in templateError
    // and raised in the scope.
    ASSERT_EQ(asset.readEntries(block.package), QE_OK);
    EXPECT_EQ(asset.templateError, QE_EINVAL);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(world.definitions.findTemplate("nofactory"), nullptr);
    EXPECT_EQ(builtSpeed(world, "good"), 2.0f);
    // Only the template that was taken in is listed by the asset.
    ASSERT_EQ(asset.names.size(), 1u);
}

// The package is put together word by word, because the compiler refuses an instance without
// overrides.
TEST(QeGameObjectPackage, AnInstanceWithoutOverridesStopsTheReadingAndTheOnesBeforeItStay)
{
    QeTestPool pool;
    QePackageWriter writer(pool);
    // Writes one instance as a set and gives the token by which the list refers to it.
    auto instance = [&](const char* name, bool overrides) {
        std::vector<uint32_t> entries;
        auto add = [&](const char* key, uint32_t word) {
            uint32_t nameId = 0;
            EXPECT_EQ(writer.addName(key, &nameId), QE_OK);
            // A set is a flat run of pairs, name id and value word, which is why addSet below is
            // given half the number of words.
            entries.push_back(nameId);
            entries.push_back(word);
        };
        uint32_t id = 0;
        writer.addText(name, &id);
        add("name", id);
        writer.addText("marker", &id);
        add("template", id);
        const uint8_t zeros[16] = {};
        writer.addValue(qeValueTypeWorldObjectId(), static_cast<const void*>(zeros), &id);
        add("uniqueid", id);
        if (overrides) {
            uint32_t empty = 0;
            // A set without entries still counts as overrides; what makes the second instance fail
            // is that the entry itself is absent.
            writer.addSet(nullptr, 0, &empty);
            add("overrides", empty);
        }
        uint32_t token = 0;
        EXPECT_EQ(writer.addSet(entries.data(), uint32_t(entries.size() / 2), &token), QE_OK);
        return token;
    };
    const uint32_t list[] = {instance("first", true), instance("second", false), instance("third", true)};
    uint32_t listToken = 0, root = 0, instancesName = 0;
    ASSERT_EQ(writer.addList(list, 3, &listToken), QE_OK);
    ASSERT_EQ(writer.addName("instances", &instancesName), QE_OK);
    // The root set has a single entry, the name "instances" with the list as its value.
    const uint32_t rootEntries[] = {instancesName, listToken};
    ASSERT_EQ(writer.addSet(rootEntries, 1, &root), QE_OK);
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(writer.finish(root, &image, &size), QE_OK);

    Block block(std::vector<uint8_t>(image, image + size));
    ASSERT_EQ(block.load(), QE_OK);
    QeGameObjectInstancesAsset asset(pool);
    // The third instance is complete, yet it is not read: the list ends before the first failure.
    EXPECT_EQ(asset.buildInstances(block.package), QE_ENOENT);
    ASSERT_EQ(asset.list.count(), 1u);
    EXPECT_STREQ(asset.list.at(0).name.c_str(), "first");
}

TEST(QeGameObjectPackage, TwoPackagesWithTheSameValueIdsKeepTheirOwnValues)
{
    QeTestPool pool;
    World world(pool);
    // Each package's only float is its first: the same value id, different values.
    Block first(compile(templatesDoc(leafTemplate("slow", "3"), 1)));
    Block second(compile(templatesDoc(leafTemplate("fast", "9"), 1)));
    ASSERT_EQ(first.load(), QE_OK);
    ASSERT_EQ(second.load(), QE_OK);
    // Held by pointer so that this asset can be unloaded while the other stays.
    auto slow = std::make_unique<QeGameObjectTemplatesAsset>(world.definitions, pool);
    QeGameObjectTemplatesAsset fast(world.definitions, pool);
    ASSERT_EQ(slow->readEntries(first.package), QE_OK);
    ASSERT_EQ(fast.readEntries(second.package), QE_OK);
    // Both packages are loaded before either is built. If ids were resolved in one shared table,
    // both templates would come out with the same speed instead of 3 and 9.
    EXPECT_EQ(builtSpeed(world, "slow"), 3.0f);
    EXPECT_EQ(builtSpeed(world, "fast"), 9.0f);
    // Unloading one asset removes its template and must leave the other package's values in place.
    slow.reset();
    EXPECT_EQ(world.definitions.findTemplate("slow"), nullptr);
    EXPECT_EQ(builtSpeed(world, "fast"), 9.0f);
}

TEST(QeGameObjectPackage, AnInstanceBuiltBeforeItsTemplatesWereUnloadedLooksTheTemplateUpAgain)
{
    const std::string text = templatesDoc(leafTemplate("kart", "4"), 1);
    // Once from text and once from a package, as the rule has to hold for both ways of loading.
    for (bool packaged : {false, true}) {
        QeTestPool pool;
        World world(pool);
        Block block(compile(text));
        ASSERT_EQ(block.load(), QE_OK);
        auto asset = std::make_unique<QeGameObjectTemplatesAsset>(world.definitions, pool);
        ASSERT_EQ(packaged ? asset->readEntries(block.package) : world.readText(*asset, text), QE_OK);
        QeGameObjectInstance instance(pool);
        instance.setTemplateName("kart");
        QeGameComponent* root = nullptr;
        ASSERT_EQ(world.definitions.buildObject(instance, &root), QE_OK);
        world.definitions.factories.releaseComponent(*root);
        // Destroys the templates while the instance that was built from one of them lives on.
        asset.reset();
        // The earlier build must not leave the instance with a usable template: the name is looked
        // up again and no longer found.
        EXPECT_EQ(world.definitions.buildObject(instance, &root), QE_EDOOFUS) << packaged;

        // A template of that name loaded again is the one the next build uses.
        QeGameObjectTemplatesAsset again(world.definitions, pool);
        ASSERT_EQ(world.readText(again, templatesDoc(leafTemplate("kart", "6"), 1)), QE_OK);
        ASSERT_EQ(world.definitions.buildObject(instance, &root), QE_OK);
        // The speed tells the templates apart: 4 would be the unloaded one, 6 is the one loaded
        // since.
        EXPECT_EQ(static_cast<QeTestLeaf*>(static_cast<QeGameComponentHierarchy*>(root)->children[0])->speed, 6.0f);
        world.definitions.factories.releaseComponent(*root);
    }
}

namespace {

uint32_t wordAt(const std::vector<uint8_t>& bytes, uint32_t offset)
{
    uint32_t w = 0;
    // Copied because the offset need not be aligned for a word. There is no bounds check: offset +
    // 4 must lie within the bytes.
    memcpy(&w, bytes.data() + offset, 4);
    return w;
}

void setWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t w)
{
    memcpy(bytes.data() + offset, &w, 4);
}

// Offsets of a templates package's blocks: the root list, the first template's list, its
// component list and its defaults set.
struct TemplateLayout {
    uint32_t root, entry, components, defaults;
    explicit TemplateLayout(const std::vector<uint8_t>& b)
    {
        // The word at 8 refers to the root, and the mask leaves its byte offset: 0x80000040 gives
        // 0x40. A list has a tag at 0, its count at 4 and its items from 8 on. A template's items
        // are its name at 8, its components at 12 and its defaults at 16. The offsets are followed
        // without checks, so only a good package may be passed.
        root = wordAt(b, 8) & 0x7FFFFF;
        entry = wordAt(b, root + 8) & 0x7FFFFF;
        components = wordAt(b, entry + 12) & 0x7FFFFF;
        defaults = wordAt(b, entry + 16) & 0x7FFFFF;
    }
};

// The code a templates package gives: the load's or read's code, else the skipped template's.
QEerrno readTemplatesPackage(const std::vector<uint8_t>& bytes)
{
    QeTestPool pool;
    World world(pool);
    Block block(bytes);
    if (block.load() != QE_OK)
        return QE_EFAULT;
    QeGameObjectTemplatesAsset asset(world.definitions, pool);
    QEerrno err = asset.readEntries(block.package);
    if (err == QE_OK)
        err = asset.templateError;
    for (uint32_t i = 0; err == QE_OK && i < asset.names.size(); ++i)
        EXPECT_EQ(builtSpeed(world, asset.names[i].c_str()), 5.0f);
    return err;
}

QEerrno readInstancesPackage(const std::vector<uint8_t>& bytes)
{
    QeTestPool pool;
    Block block(bytes);
    if (block.load() != QE_OK)
        return QE_EFAULT;
    QeGameObjectInstancesAsset asset(pool);
    return asset.buildInstances(block.package);
}

// Offset of the value word of root entry `name` in an instances package, or of the first
// instance set's entry when `inInstance` is set.
uint32_t instanceEntry(const std::vector<uint8_t>& bytes, const char* name, bool inInstance)
{
    Block block(bytes);
    EXPECT_EQ(block.load(), QE_OK);
    QeValueSetBlock set;
    // Gives the offset of the set's block and the number of its entries, starting from the
    // package's root.
    EXPECT_EQ(qeValuePackageSet(block.package, block.package.rootOffset, &set), QE_OK);
    if (inInstance) {
        uint32_t list = wordAt(bytes, set.offset + 12) & 0x7FFFFF; // "instances" is the first root entry
        // The list's first item is at 8, behind tag and count; following it replaces the root set
        // by the first instance's set.
        EXPECT_EQ(qeValuePackageSet(block.package, wordAt(bytes, list + 8) & 0x7FFFFF, &set), QE_OK);
    }
    for (uint32_t j = 0; j < set.count; ++j) {
        const char* entryName = nullptr;
        // Entries start at 8 and take 8 bytes each, name id first and value word second. Entry 1
        // has its name id at 16 and its value word at 20.
        uint32_t nameId = wordAt(bytes, set.offset + 8 + 8 * j);
        if (qeValuePackageName(block.package, nameId, &entryName) == QE_OK && strcmp(entryName, name) == 0)
            return set.offset + 12 + 8 * j;
    }
    // Reached only when no entry has the name; the test is marked as failed and 0 stands for not
    // found.
    ADD_FAILURE() << name;
    return 0;
}

} // namespace

TEST(QeGameObjectPackage, MalformedTemplatesPackagesGiveCodesAndNeverReadOutside)
{
    const std::vector<uint8_t> good = compile(templatesDoc(leafTemplate("kart", "5"), 1));
    // The unchanged package must pass first; otherwise the codes below could come from the
    // document and not from the damage.
    ASSERT_EQ(readTemplatesPackage(good), QE_OK);
    const TemplateLayout at(good);
    // A well-formed reference to offset 8388592, close to the end of what 23 bits can address and
    // far past this small package.
    const uint32_t outside = 0x80000000u | 0x7FFFF0u;
    struct Case {
        const char* what;
        // Overwrites a word or cuts the copy; the offsets come from the layout of the good package
        // and hold for the copy as well.
        std::function<void(std::vector<uint8_t>&)> mutate;
        QEerrno expect;
    };
    // Words that should give a text but do not, through a position past the strings, a bucket that
    // does not exist (0x3F) or the float bucket (0x04), give QE_ESRCH. Broken structure gives
    // QE_EFAULT: sizes, counts, tags and references. A reference without the highest bit is
    // refused even if its offset is right. The component list holds its words in pairs, so a count
    // of 3 is refused. The set that names itself as its child has to end in a code and not in
    // endless recursion.
    const Case cases[] = {
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, QE_EFAULT},
        {"declared size past the block", [](std::vector<uint8_t>& b) { setWord(b, 4, uint32_t(b.size()) + 4); }, QE_EFAULT},
        {"no root", [](std::vector<uint8_t>& b) { setWord(b, 8, 0); }, QE_EFAULT},
        {"root is no list", [&](std::vector<uint8_t>& b) { setWord(b, 8, 0x80000000u | at.defaults); }, QE_EFAULT},
        {"root count past the end", [&](std::vector<uint8_t>& b) { setWord(b, at.root + 4, 0x100000); }, QE_EFAULT},
        {"template reference outside", [&](std::vector<uint8_t>& b) { setWord(b, at.root + 8, outside); }, QE_EFAULT},
        {"template reference no reference", [&](std::vector<uint8_t>& b) { setWord(b, at.root + 8, at.entry); }, QE_EFAULT},
        {"wrong template tag", [&](std::vector<uint8_t>& b) { memcpy(b.data() + at.entry, "!idi", 4); }, QE_EFAULT},
        {"template list too short", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 4, 2); }, QE_EFAULT},
        {"name outside the strings", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 8, 0x00FFFFFF); }, QE_ESRCH},
        {"name in no bucket", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 8, 0x3F000000); }, QE_ESRCH},
        {"name is a float", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 8, 0x04000000); }, QE_ESRCH},
        {"component list outside", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 12, outside); }, QE_EFAULT},
        {"component list of an odd count", [&](std::vector<uint8_t>& b) { setWord(b, at.components + 4, 3); }, QE_EFAULT},
        {"component list empty", [&](std::vector<uint8_t>& b) { setWord(b, at.components + 4, 0); }, QE_EFAULT},
        {"component list past the end", [&](std::vector<uint8_t>& b) { setWord(b, at.components + 4, 0x100000); }, QE_EFAULT},
        {"component type outside", [&](std::vector<uint8_t>& b) { setWord(b, at.components + 8, 0x00FFFFF0); }, QE_ESRCH},
        {"defaults no reference", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 16, 1); }, QE_EFAULT},
        {"defaults are a list", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 16, wordAt(b, at.entry + 12)); }, QE_EFAULT},
        {"defaults outside", [&](std::vector<uint8_t>& b) { setWord(b, at.entry + 16, outside); }, QE_EFAULT},
        {"defaults count past the end", [&](std::vector<uint8_t>& b) { setWord(b, at.defaults + 4, 0x100000); }, QE_EFAULT},
        {"defaults name outside", [&](std::vector<uint8_t>& b) { setWord(b, at.defaults + 8, 0x00FFFFFF); }, QE_EFAULT},
        {"defaults child set outside", [&](std::vector<uint8_t>& b) { setWord(b, at.defaults + 12, outside); }, QE_EFAULT},
        {"defaults child set is itself", [&](std::vector<uint8_t>& b) { setWord(b, at.defaults + 12, 0x80000000u | at.defaults); }, QE_EFAULT},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the damage of one does not reach the next.
        std::vector<uint8_t> bytes = good;
        c.mutate(bytes);
        EXPECT_EQ(readTemplatesPackage(bytes), c.expect) << c.what;
    }

    // A value the property tables have no bucket for cannot be bound.
    QeTestPool pool;
    // The writer gets its own list of types, since int8 is not among the standard ones.
    const QeValueType* types[] = {qeValueTypeShortName(), qeValueTypeInt8()};
    QePackageWriter writer(pool, types, 2);
    uint32_t list = 0, id = 0;
    const int8_t small = 1;
    ASSERT_EQ(writer.addValue(qeValueTypeInt8(), &small, &id), QE_OK);
    // The list has no templates, so the failure can only come from the int8 values, although
    // nothing in the package refers to them.
    ASSERT_EQ(writer.addList(nullptr, 0, &list), QE_OK);
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(writer.finish(list, &image, &size), QE_OK);
    EXPECT_EQ(readTemplatesPackage(std::vector<uint8_t>(image, image + size)), QE_EFAULT);
}

TEST(QeGameObjectPackage, MalformedInstancesPackagesGiveCodesAndNeverReadOutside)
{
    const std::vector<uint8_t> good = compile(sourceText("data/world/instances.xml"));
    ASSERT_EQ(readInstancesPackage(good), QE_OK);
    // This is the offset of the entry's value word and not of the list; the next line follows that
    // word to the list.
    const uint32_t list = instanceEntry(good, "instances", false);
    const uint32_t listOffset = wordAt(good, list) & 0x7FFFFF;
    const uint32_t outside = 0x80000000u | 0x7FFFF0u;
    struct Case {
        const char* what;
        const char* entry; // of the first instance; null for the root
        // The second argument is the offset of the value word to damage; cases that work on the
        // list's own block use listOffset instead.
        std::function<void(std::vector<uint8_t>&, uint32_t)> mutate;
        QEerrno expect;
    };
    // Here too an id that finds no value of the right type gives QE_ESRCH and broken structure
    // gives QE_EFAULT. 0x04000000 is an id in the float bucket, used where a world object id
    // belongs, and 0x0B000000 is one in bucket 11, used for a flag. The last case writes at - 4,
    // because an entry's name id lies directly before its value word.
    const Case cases[] = {
        {"no root", nullptr, [](std::vector<uint8_t>& b, uint32_t) { setWord(b, 8, 0); }, QE_EFAULT},
        {"instances is no list", nullptr, [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x02000000); }, QE_EFAULT},
        {"instances outside", nullptr, [&](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, outside); }, QE_EFAULT},
        {"list count past the end", nullptr, [&](std::vector<uint8_t>& b, uint32_t) { setWord(b, listOffset + 4, 0x100000); }, QE_EFAULT},
        {"instance outside", nullptr, [&](std::vector<uint8_t>& b, uint32_t) { setWord(b, listOffset + 8, outside); }, QE_EFAULT},
        {"instance is a value id", nullptr, [&](std::vector<uint8_t>& b, uint32_t) { setWord(b, listOffset + 8, 0x01000000); }, QE_EFAULT},
        {"instance is a list", nullptr, [&](std::vector<uint8_t>& b, uint32_t) { setWord(b, listOffset + 8, 0x80000000u | listOffset); }, QE_EFAULT},
        {"name outside the strings", "name", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x00FFFFFF); }, QE_ESRCH},
        {"template in no bucket", "template", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x3F000001); }, QE_ESRCH},
        {"id of another type", "uniqueid", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x04000000); }, QE_ESRCH},
        {"flag of another type", "persist", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x0B000000); }, QE_ESRCH},
        {"overrides no reference", "overrides", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x00000001); }, QE_EFAULT},
        {"overrides outside", "overrides", [&](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, outside); }, QE_EFAULT},
        {"overrides are the list", "overrides", [&](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at, 0x80000000u | listOffset); }, QE_EFAULT},
        {"entry name outside", "name", [](std::vector<uint8_t>& b, uint32_t at) { setWord(b, at - 4, 0x7FFFFF); }, QE_EFAULT},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        // The offset is taken from the good package, since finding an entry needs one that loads;
        // the copy has the same layout.
        c.mutate(bytes, c.entry != nullptr ? instanceEntry(good, c.entry, true) : list);
        EXPECT_EQ(readInstancesPackage(bytes), c.expect) << c.what;
    }
}
