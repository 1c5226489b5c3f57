// Attachment points from the game values: the kinds "at_type" gives, names found in any case, an
// edited offset reaching the live point, an auto-attacher with more objects than points, and a
// helper that keeps its collection when a values change reorders the collections.
#include "gameplay/trackside/AttachmentHelpers.h"

#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValueDatabase.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the source text for one attachment_collection with two records, Crane and Pad. seatOffset
// is pasted in as SEAT's at_offset, so a caller passing "5,0,0" instead of "2,0,0" edits just that
// value. padFirst swaps the two records: Crane is then the second collection instead of the first,
// under the same name, which separates a lookup by name from one by position.
std::string craneValues(const char* seatOffset, bool padFirst)
{
    const std::string pad = "  record Pad\n"
                            "    collection attachment_point\n"
                            "      record Top\n"
                            "        at_type string Offset\n"
                            "        at_offset floatlist 0,4,0\n"
                            "      end\n"
                            "    end\n"
                            "  end\n";
    // The order Hook, SEAT, Flag gives the point indices 0, 1 and 2 that the tests look up. Flag's
    // at_type matches neither "Bone" nor "Node", so it runs through the fallback to an offset
    // point.
    const std::string crane = std::string("  record Crane\n"
                                          "    collection attachment_point\n"
                                          "      record Hook\n"
                                          "        at_type string Node\n"
                                          "        at_bonename string hook_bone\n"
                                          "        at_offset floatlist 0,1,0\n"
                                          "      end\n"
                                          "      record SEAT\n"
                                          "        at_type string Offset\n"
                                          "        at_offset floatlist ") +
                              seatOffset +
                              "\n"
                              "      end\n"
                              "      record Flag\n"
                              "        at_type string Ofset\n"
                              "        at_offset floatlist 0,0,3\n"
                              "      end\n"
                              "    end\n"
                              "  end\n";
    return "collection attachment attachment_collection\n" + (padFirst ? pad + crane : crane + pad) + "end\n";
}

// Sits beside the attachment component on the crane and answers for its bones, so a Node point can
// resolve hook_bone without a real skeleton.
struct Bones : qevo::QeGameComponent, qevo::QeIAttachmentBoneSource {
    // The cast must come before the conversion to void*. The bone source is the second base, so a
    // bare this could carry the address of a different base, and a caller reading it as the
    // interface would call through the wrong table.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override
    {
        return type == &qevo::QeIAttachmentBoneSource::typeInfo ? static_cast<qevo::QeIAttachmentBoneSource*>(this)
                                                                 : nullptr;
    }
    // One bone is known, at index 3, and -1 stands for no such bone. The first test expects to see
    // this 3 in Hook's boneIndex.
    int32_t findBone(const char* name) const override { return std::string(name) == "hook_bone" ? 3 : -1; }
    bool getBoneMatrix(int32_t, qevo::QeMatrix4* out) const override
    {
        qevo::qeMatrixIdentity(out);
        return true;
    }
};

// A crane object (attachment component, bones, helper, auto-attacher) and loose objects to hang.
struct AttachmentScene {
    // The order matters: the values are in the database before the system reads them, the lookup
    // is set before anything is attached, and the family links, the registrations and the
    // collection name are in place before the three components initialise.
    AttachmentScene()
    {
        EXPECT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
        loadValues(craneValues("2,0,0", false));
        EXPECT_EQ(system.initialiseWithPool(pool), qevo::QE_OK);
        system.attachmentOverride = &attachments;
        // Resolves an id made by looseId. Byte 15 counts from 1, so 2 gives loose[1]; a number
        // past the end gives null, which is how an object that does not exist yet looks to the
        // auto-attacher. The lambda captures nothing so that it can be a plain function pointer,
        // and the scene arrives through lookupContext.
        system.objectLookup = [](void* context, const uint8_t id[16]) -> qevo::QeWorldObjectComponent* {
            auto& loose = static_cast<AttachmentScene*>(context)->loose;
            return id[15] >= 1 && id[15] <= loose.size() && id[0] == 0x4C ? loose[id[15] - 1].get() : nullptr;
        };
        system.lookupContext = this;
        system.onGameValuesChanged();
        // The family is linked by hand in both directions. The crane borrows the kids array and
        // the components in it, all members of this scene, and owns none of them.
        kids[0] = &points;
        kids[1] = &bones;
        kids[2] = &helper;
        kids[3] = &autoAttacher;
        crane.children = kids;
        crane.count = 4;
        for (qevo::QeGameComponent* c : kids)
            c->parent = &crane;
        system.addHelper(&helper);
        system.addAutoAttacher(&autoAttacher);
        helper.setCollectionName("Crane");
        qevo::QeGameObjectBuildContext context;
        qevo::QeGameObjectAssetResolver resolver{nullptr};
        EXPECT_EQ(points.initialise(context, resolver), qevo::QE_OK);
        EXPECT_EQ(helper.initialise(context, resolver), qevo::QE_OK);
        EXPECT_EQ(autoAttacher.initialise(context, resolver), qevo::QE_OK);
    }
    // Attachments go first, while both sides of each still exist. The crane then lets go of its
    // borrowed children before the members are destroyed, and the helper and auto-attacher leave
    // the system before it shuts down. The database was started first and stops last.
    ~AttachmentScene()
    {
        attachments.clear();
        crane.children = nullptr;
        crane.count = 0;
        system.removeHelper(&helper);
        system.removeAutoAttacher(&autoAttacher);
        system.shutdown();
        db.shutdown();
    }
    // Takes the text through the tuning reader and the binary writer, then into the database as a
    // file. The system is not told, so a caller has to follow with onGameValuesChanged. A failed
    // ASSERT leaves only this function, and the caller carries on.
    void loadValues(const std::string& text)
    {
        qetool::TuningSet set;
        std::string error;
        ASSERT_TRUE(qetool::readTuningSource("attachments", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    }
    // n counts from 1 to match the lookup; looseId(0) would name no object, because the lookup
    // refuses a zero in byte 15.
    static std::array<uint8_t, 16> looseId(uint8_t n)
    {
        std::array<uint8_t, 16> id{};
        id[0] = 0x4C;
        id[15] = n;
        return id;
    }
    // Only grows the list: makeLoose(1) then makeLoose(5) adds four. The first object keeps its
    // address, since the vector moves the owning pointers and not the objects.
    void makeLoose(uint32_t count)
    {
        while (loose.size() < count)
            loose.push_back(std::make_unique<qevo::QeWorldObjectComponent>(&attachments));
    }

    // Declaration order is part of the setup. The pool and the systems are built before the
    // members that take their addresses, and loose, declared last, is destroyed first, while the
    // attachment system its objects were built with is still there.
    qetest::QeTestPool pool;
    game::GameValueDatabase db;
    qevo::QeAttachmentSystem attachments{pool};
    game::AttachmentHelperSystem system;
    qevo::QeWorldObjectComponent crane{&attachments};
    qevo::QeAttachmentComponent points{&attachments.registry};
    Bones bones;
    game::AttachmentHelperComponent helper{&system, pool};
    game::AutoAttacher autoAttacher{&system};
    qevo::QeGameComponent* kids[4] = {};
    std::vector<std::unique_ptr<qevo::QeWorldObjectComponent>> loose;
};

TEST(AttachmentHelpers, AtTypeGivesBonePointsForBoneAndNodeAndOffsetPointsOtherwise)
{
    struct Case {
        const char* text;
        game::AttachmentPointKind kind;
    };
    // The match is exact and minds case, unlike the point names further down: "bone" and the empty
    // text both fall through to Offset, just as a misspelling does.
    const Case cases[] = {{"Bone", game::AttachmentPointKind::Bone}, {"Node", game::AttachmentPointKind::Bone},
                          {"Offset", game::AttachmentPointKind::Offset}, {"Ofset", game::AttachmentPointKind::Offset},
                          {"bone", game::AttachmentPointKind::Offset}, {"", game::AttachmentPointKind::Offset}};
    for (const Case& c : cases)
        EXPECT_EQ(game::attachmentPointKindFromText(c.text), c.kind) << c.text;

    AttachmentScene s;
    ASSERT_EQ(s.helper.getPointCount(), 3u);
    qevo::QeAttachmentPoint* hook = s.points.findPoint("Hook");
    qevo::QeAttachmentPoint* seat = s.points.findPoint("SEAT");
    qevo::QeAttachmentPoint* flag = s.points.findPoint("Flag");
    ASSERT_NE(hook, nullptr);
    ASSERT_NE(seat, nullptr);
    ASSERT_NE(flag, nullptr);
    // The kind tells which derived class the point really is, so it is checked ahead of each
    // downcast. The offset lands in row 3 of the matrix: Hook's 0,1,0 shows as y = 1, SEAT's 2,0,0
    // as x = 2 and Flag's 0,0,3 as z = 3.
    EXPECT_EQ(hook->kind, qevo::QE_ATTACHMENT_POINT_BONE);
    EXPECT_EQ(static_cast<qevo::QeAttachmentBonePoint*>(hook)->boneIndex, 3);
    EXPECT_EQ(static_cast<qevo::QeAttachmentBonePoint*>(hook)->offset.row[3].y, 1.0f);
    EXPECT_EQ(seat->kind, qevo::QE_ATTACHMENT_POINT_OFFSET);
    EXPECT_EQ(static_cast<qevo::QeAttachmentOffsetPoint*>(seat)->matrix.row[3].x, 2.0f);
    EXPECT_EQ(flag->kind, qevo::QE_ATTACHMENT_POINT_OFFSET);
    EXPECT_EQ(static_cast<qevo::QeAttachmentOffsetPoint*>(flag)->matrix.row[3].z, 3.0f);

    // Case is ignored but the whole name has to match, so "Hooks" does not find Hook. With three
    // points, index 3 is the first one out of range.
    EXPECT_EQ(s.helper.findPointIndex("seat"), 1);
    EXPECT_EQ(s.helper.findPointIndex("HOOK"), 0);
    EXPECT_EQ(s.helper.findPointIndex("Hooks"), -1);
    EXPECT_EQ(s.helper.getPoint(3), nullptr);
    const auto id = AttachmentScene::looseId(1);
    EXPECT_EQ(s.helper.attachToPoint(3, id.data()), qevo::QE_ENOENT);
    EXPECT_EQ(s.helper.attachToPointNamed("mast", id.data()), qevo::QE_ENOENT);
}

TEST(AttachmentHelpers, AnEditedOffsetMovesTheLivePointNextFrameAndTheCollectionIsFoundByName)
{
    AttachmentScene s;
    qevo::QeAttachmentPoint* seat = s.points.findPoint("SEAT");
    ASSERT_NE(seat, nullptr);
    // The values change; the collections are rebuilt with another one first.
    s.loadValues(craneValues("5,0,0", true));
    // Rebuilding puts Pad at the front, so a helper that remembered its position would now hold
    // Pad. The collection is right at once, but the live point still reads 2 here and takes the 5
    // in the next update.
    s.system.onGameValuesChanged();
    ASSERT_NE(s.helper.getCollection(), nullptr);
    EXPECT_STREQ(s.helper.getCollection()->name, "Crane");
    EXPECT_EQ(static_cast<qevo::QeAttachmentOffsetPoint*>(seat)->matrix.row[3].x, 2.0f);
    s.system.update(1.0f / 60.0f);
    EXPECT_EQ(s.points.findPoint("SEAT"), seat) << "moved, not created again";
    EXPECT_EQ(static_cast<qevo::QeAttachmentOffsetPoint*>(seat)->matrix.row[3].x, 5.0f);
}

TEST(AttachmentHelpers, AnAutoAttacherWithMoreObjectsThanPointsAttachesTheFirstOnes)
{
    AttachmentScene s;
    // Slots count from 0 and ids from 1, so slot 0 asks for loose object 1. All five slots are
    // configured before a single object exists.
    for (uint8_t k = 1; k <= 5; ++k)
        s.autoAttacher.setObject(k - 1, AttachmentScene::looseId(k).data());
    EXPECT_EQ(s.autoAttacher.getConfiguredCount(), 5u);
    // Ids 2 to 5 still resolve to null, so one of the three points is filled and the other slots
    // stay pending without an error.
    s.makeLoose(1);
    s.system.update(1.0f / 60.0f);
    EXPECT_EQ(s.autoAttacher.getAttachedCount(), 1u) << "only what exists";
    s.makeLoose(5);
    s.system.update(1.0f / 60.0f); // the rest appear: picked up next frame
    EXPECT_EQ(s.autoAttacher.getAttachedCount(), 3u);
    // Three points serve slots 0 to 2 in order, leaving 3 and 4 without one. The objects are asked
    // as well as the auto-attacher: attachmentIndex is -1 while an object hangs nowhere.
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.autoAttacher.isAttached(i), i < 3) << i;
        EXPECT_EQ(s.loose[i]->attachmentIndex >= 0, i < 3) << i;
    }
    EXPECT_EQ(s.autoAttacher.onDeactivate(), qevo::QE_OK);
    EXPECT_EQ(s.autoAttacher.getAttachedCount(), 0u);
    EXPECT_EQ(s.loose[0]->attachmentIndex, -1);
}

} // namespace
