// The matrix flow between objects and their bodies or fixed objects, the body components'
// network record and the live edits of the shape components.
#include "QePhysicsComponentTestSupport.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/physics/components/QeMoverCollisionComponent.h"
#include "engine/systems/physics/components/QeRigidBodyComponent.h"
#include "engine/systems/physics/components/QeSimplePhysicsComponent.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cstring>
#include <limits>

using namespace qevo;
using physcomptest::identity;
using physcomptest::maxDifference;
using physcomptest::Properties;
using physcomptest::translation;
using physcomptest::turned;

namespace {

// One body with one box, a cube with sides of 1. Its placement at y = 2 belongs to the record,
// apart from the object's own matrix.
const char kCrate[] = R"(<bodies><set name="s"><body name="crate" position="0 2 0">
  <shape kind="box" halfExtents="0.5 0.5 0.5"/></body></set></bodies>)";

QeMatrix4 bodyMatrix(const QePhysicsBody* body)
{
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    return m;
}

// Copies the object's sixteen floats into a matrix, so a test can keep the value while the object
// moves on.
QeMatrix4 objectMatrix(const QeWorldObjectComponent& object)
{
    QeMatrix4 m;
    std::memcpy(&m, object.worldMatrix, sizeof(m));
    return m;
}

// Goes through the object's setter and not straight into its matrix, because the setter is what
// passes the new placement on to the physics component under test.
void place(QeWorldObjectComponent& object, const QeMatrix4& m)
{
    object.setWorldMatrix(&m.row[0].x, nullptr);
}

// Stands in for the editing tool. While a component exposes itself, the link notes each
// registration as text and keeps the raw addresses and the callback. After that, edit() changes a
// field in place and runs the callback, which makes the component rebuild.
class LiveEditLink : public QeLiveEditLink {
public:
    // Returns the path unchanged, so properties of nested types are registered under the same path
    // and land in the same flat list.
    QeLiveEditPath childPath(const QeLiveEditPath& path, const QeObjectTypeInfo*) override { return path; }
    QEerrno registerProperty(const QeLiveEditPath&, const char* name, void* address, uint32_t size,
                             const char* group) override
    {
        // A property is noted as name, size and group, a callback as name and group only. That is
        // why "config:update-thread" has no number in the expected lists.
        entries.push_back(std::string(name) + ":" + std::to_string(size) + ":" + group);
        addresses[name] = address;
        return QE_OK;
    }
    QEerrno registerChangeCallback(const QeLiveEditPath&, const char* name, ChangeCallback function, void* argument,
                                   const char* group) override
    {
        entries.push_back(std::string(name) + ":" + group);
        // Only the latest callback is kept, which is enough because each tested component
        // registers a single one.
        callback = function;
        callbackArgument = argument;
        return QE_OK;
    }
    // A tool writes the property, then the link runs the change callback.
    void edit(const char* name, const void* value, uint32_t size)
    {
        // The name must have been registered, since the map would otherwise yield a null address,
        // and the size must not exceed the registered one. The bytes go straight into the
        // component's own field, so the component has to be alive.
        std::memcpy(addresses[name], value, size);
        callback(callbackArgument);
    }

    std::vector<std::string> entries;
    std::map<std::string, void*> addresses;
    ChangeCallback callback = nullptr;
    void* callbackArgument = nullptr;
};

// Every test starts with the crate under asset id 1. Components are made and initialised here,
// then moved either through place(), from object to body, or through step(), from body to object.
class BodyComponentTest : public physcomptest::ComponentTest {
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        bodyAsset(1, kCrate);
    }
    template <class T>
    T* initialised(const char* type, Properties& props)
    {
        T* component = make<T>(type);
        // The context is built from the properties and used for this one call. A failed initialise
        // is reported with the type name, and the component is still returned.
        QeGameObjectBuildContext context = props.context();
        EXPECT_EQ(component->initialise(context, resolver), QE_OK) << type;
        return component;
    }
    // The property list ends with this function, so whatever the component needs later it must
    // have taken during initialise.
    QeRigidBodyComponent* rigid()
    {
        Properties props(pool);
        props.set("guid", qeValueTypeAssetGuid(), "1");
        return initialised<QeRigidBodyComponent>("RigidBody", props);
    }
    // One list serves both shape components: the simple one has a mass, the static one a trigger
    // switch. The local transform is the identity and switched off, so a body or fixed object sits
    // exactly where its object is.
    void shapeProperties(Properties& props, const char* shape)
    {
        props.set("shape", qeValueTypeShortName(), shape)
            .set("colour", qeValueTypeRgba(), "0xFFFFFFFF")
            .set("has_local_xform", qeValueTypeBool(), "false")
            .set("local_xform", qeValueTypeMatrix4(), "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")
            .set("mass", qeValueTypeFloat(), "2")
            .set("size", qeValueTypeVector3(), "1,1,1")
            .set("radius", qeValueTypeFloat(), "0.5")
            .set("length", qeValueTypeFloat(), "1")
            .set("isTriggerZone", qeValueTypeBool(), "false");
    }
};

TEST_F(BodyComponentTest, RigidBodyAndObjectFollowEachOther)
{
    QeRigidBodyComponent* component = rigid();
    QeWorldObjectComponent& object = objectOf(component);
    ASSERT_EQ(object.onActivate(), QE_OK);
    // The body reports its motion through this listener, which is the way back from the simulation
    // to the object.
    EXPECT_EQ(component->getBody()->listener, component);
    const QeMatrix4 at = turned(0.5f, 3.0f, 10.0f, -2.0f);
    place(object, at);
    // The difference must be exactly zero: the matrix is handed over without any arithmetic that
    // could round it.
    EXPECT_EQ(maxDifference(bodyMatrix(component->getBody()), at), 0.0f);
    // Right after the object moved the body, nothing counts as changed.
    EXPECT_FALSE(component->getNetInterface()->hasChanged());
    // Ten steps let the body fall. The object must then hold the very same matrix, and the motion
    // must count as a change for the network, unlike the move that came from the object.
    for (int i = 0; i < 10; ++i)
        step();
    const QeMatrix4 fallen = bodyMatrix(component->getBody());
    EXPECT_LT(fallen.row[3].y, 10.0f);
    EXPECT_EQ(maxDifference(objectMatrix(object), fallen), 0.0f);
    EXPECT_TRUE(component->getNetInterface()->hasChanged());
    ASSERT_EQ(component->onDeactivate(), QE_OK);
    EXPECT_FALSE(component->getBody()->isActive());
}

TEST_F(BodyComponentTest, SimpleObjectKeepsTheScaleOutOfItsBody)
{
    Properties props(pool);
    shapeProperties(props, "box");
    QeSimplePhysicsComponent* simple = initialised<QeSimplePhysicsComponent>("SimplePhysObj", props);
    QeWorldObjectComponent& object = objectOf(simple);
    ASSERT_EQ(object.onActivate(), QE_OK);
    QeMatrix4 scaled = translation(1.0f, 5.0f, 0.0f);
    // Row 0 becomes (2, 0, 0), a scale of 2 along x with no rotation. The body should receive the
    // same placement with that row back at length 1.
    scaled.row[0].x = 2.0f;
    place(object, scaled);
    const QeMatrix4 unscaled = translation(1.0f, 5.0f, 0.0f);
    EXPECT_LT(maxDifference(bodyMatrix(simple->getBody()), unscaled), 1e-6f);
    for (int i = 0; i < 10; ++i)
        step();
    const QeMatrix4 moved = bodyMatrix(simple->getBody());
    EXPECT_LT(moved.row[3].y, 5.0f);
    QeMatrix4 back = moved;
    // The way back applies the remembered scale to the body's matrix. Row 0 is doubled, while the
    // other rows, including the position, stay as the body has them.
    back.row[0] = qeVec4Scale(back.row[0], 2.0f);
    EXPECT_LT(maxDifference(objectMatrix(object), back), 1e-6f);

    // A flattened axis keeps scale 1 there, a broken matrix never reaches the body.
    QeMatrix4 flat = translation(0.0f, 3.0f, 0.0f);
    // A row of length zero cannot be normalised, so the scale for this axis falls back to 1 while
    // the new position still reaches the body.
    flat.row[1] = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    place(object, flat);
    EXPECT_EQ(simple->getScaleMatrix().row[1].y, 1.0f);
    EXPECT_EQ(bodyMatrix(simple->getBody()).row[3].y, 3.0f);
    QeMatrix4 broken = translation(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    place(object, broken);
    EXPECT_TRUE(physcomptest::maxDifference(bodyMatrix(simple->getBody()), bodyMatrix(simple->getBody())) == 0.0f);
    // The broken matrix has y = 0. Finding 3 here shows that the earlier placement stayed as a
    // whole and that not just the NaN element was dropped.
    EXPECT_EQ(bodyMatrix(simple->getBody()).row[3].y, 3.0f);
}

TEST_F(BodyComponentTest, StaticBodySitsAtItsPlacementInTheLastObjectMatrix)
{
    Properties props(pool);
    props.set("guid", qeValueTypeAssetGuid(), "1").set("colGroup", qeValueTypeUInt8(), "2");
    QeStaticBodyComponent* body = initialised<QeStaticBodyComponent>("StaticBody", props);
    QeWorldObjectComponent& object = objectOf(body);
    // A first placement that the second one must replace entirely. If placements added up, the
    // result would differ from the expected matrix.
    place(object, turned(1.0f, 5.0f, 0.0f, 0.0f));
    const QeMatrix4 last = turned(-0.3f, 0.0f, 1.0f, 7.0f);
    place(object, last);
    QeMatrix4 expect, m;
    // The body's own placement comes first and the object's matrix second. Swapping the operands
    // would turn and shift in the wrong order and give another position.
    qeMatrixMultiply(&expect, body->getLocalMatrix(), last);
    body->getFixedObject()->getWorldMatrix(&m);
    EXPECT_LT(maxDifference(m, expect), 1e-6f);
}

TEST_F(BodyComponentTest, StaticShapeTeleportsWithItsObject)
{
    Properties props(pool);
    shapeProperties(props, "sphere");
    QeStaticPhysicsComponent* shape = initialised<QeStaticPhysicsComponent>("StaticPhysics", props);
    const QeMatrix4 at = turned(0.25f, 4.0f, 0.0f, 1.0f);
    place(objectOf(shape), at);
    QeMatrix4 m;
    shape->getFixedObject()->getWorldMatrix(&m);
    EXPECT_EQ(maxDifference(m, at), 0.0f);
}

TEST_F(BodyComponentTest, MoverTeleportsOnlyOnItsFirstPlacementAfterActivation)
{
    Properties props(pool);
    props.set("guid", qeValueTypeAssetGuid(), "1");
    QeMoverCollisionComponent* mover = initialised<QeMoverCollisionComponent>("MoverCollision", props);
    QeWorldObjectComponent& object = objectOf(mover);
    const QeMatrix4 local = bodyMatrix(mover->getBody()); // the kinematic body starts at the identity
    EXPECT_EQ(maxDifference(local, identity()), 0.0f);
    EXPECT_EQ(mover->getBody()->getMass(), std::numeric_limits<float>::max()); // not dynamic

    place(object, translation(5.0f, 0.0f, 0.0f)); // first placement: a teleport
    EXPECT_EQ(bodyMatrix(mover->getBody()).row[3].x, 5.0f);
    // From here on the body stays at 5 and only the stored target moves. The module later turns
    // the gap between the two into a velocity.
    place(object, translation(6.0f, 0.0f, 0.0f)); // later ones set the target
    EXPECT_EQ(bodyMatrix(mover->getBody()).row[3].x, 5.0f);
    EXPECT_EQ(mover->getTarget().row[3].x, 6.0f);

    ASSERT_EQ(object.onDeactivate(), QE_OK);
    EXPECT_EQ(animModule.moverCount(), 0u);
    // While the component is inactive, a new object placement must leave the body where it was.
    place(object, translation(9.0f, 0.0f, 0.0f));
    EXPECT_EQ(bodyMatrix(mover->getBody()).row[3].x, 5.0f);
    // Activating twice lists it once; the next placement teleports.
    ASSERT_EQ(mover->onActivate(), QE_OK);
    ASSERT_EQ(mover->onActivate(), QE_OK);
    EXPECT_EQ(animModule.moverCount(), 1u);
    // Activation alone moves nothing. It only arms the teleport, which the placement to x = 9 then
    // uses.
    EXPECT_EQ(bodyMatrix(mover->getBody()).row[3].x, 5.0f);
    place(object, translation(9.0f, 0.0f, 0.0f));
    EXPECT_EQ(bodyMatrix(mover->getBody()).row[3].x, 9.0f);

    // The module drives the body toward its target by velocities.
    place(object, translation(10.0f, 0.0f, 0.0f));
    // The body stands at 9 and its target is 10. Covering 1 unit in a frame of 0.5 seconds takes a
    // velocity of 2.
    ASSERT_EQ(animModule.schedulerEntry(physmodtest::frameOf(0.5)), QE_OK);
    QeVector4 v;
    mover->getBody()->getLinearVelocity(&v);
    EXPECT_FLOAT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.w, 0.0f);
    // Dividing the distance by a zero time would give no finite velocity, so the call has to leave
    // the old value of 2.
    mover->driveBody(0.0f); // no time: velocities stay
    mover->getBody()->getLinearVelocity(&v);
    EXPECT_FLOAT_EQ(v.x, 2.0f);
}

TEST_F(BodyComponentTest, NetworkRecordSizes)
{
    QeRigidBodyComponent* component = rigid();
    struct Case {
        bool active, tagged;
        uint32_t bits; // after the stream's mode bit
    };
    // An inactive body sends 1 active bit and 16 matrix floats, 1 + 16 * 32 = 513 bits. An active
    // one adds two velocity vectors of four floats, 513 + 8 * 32 = 769. The tagged mode puts 5
    // more bits in front.
    const Case cases[] = {{false, false, 513}, {true, false, 769}, {false, true, 513 + 5}, {true, true, 769 + 5}};
    for (const Case& c : cases) {
        component->getBody()->setActive(c.active);
        uint8_t buffer[256];
        QeBitStream stream;
        stream.attach(buffer, sizeof(buffer), c.tagged);
        ASSERT_EQ(component->getNetInterface()->writeState(stream), QE_OK);
        EXPECT_EQ(stream.getWritePosition() - 1, c.bits) << c.active << c.tagged;
        // Writing the record marks the state as sent, so the same state does not count as changed
        // again.
        EXPECT_FALSE(component->getNetInterface()->hasChanged());
    }
    // Eight bytes are 64 bits, far less than the smallest record of 513, so the write must report
    // the failure.
    uint8_t tiny[8];
    QeBitStream full;
    full.attach(tiny, sizeof(tiny), false);
    EXPECT_EQ(component->getNetInterface()->writeState(full), QE_EIO);
}

TEST_F(BodyComponentTest, ReceivedRecordsApplyWholeOrNotAtAll)
{
    QeRigidBodyComponent* sender = rigid();
    QeRigidBodyComponent* receiver = rigid();
    // Sender and receiver start at different places, so both an applied record and a wrongly
    // half-applied one would be visible in the receiver's matrix.
    place(objectOf(sender), turned(0.7f, 1.0f, 2.0f, 3.0f));
    place(objectOf(receiver), translation(-4.0f, 0.0f, 0.0f));
    // Velocities are part of the record only for an active body. Without this line the velocity
    // cases would have nothing to cut or poison.
    sender->getBody()->setActive(true);
    sender->getBody()->setLinearVelocity(QeVector4{1.0f, 2.0f, 3.0f, 0.0f});
    sender->getBody()->setAngularVelocity(QeVector4{0.0f, 0.5f, 0.0f, 0.0f});
    uint8_t buffer[256];
    QeBitStream out;
    out.attach(buffer, sizeof(buffer), true);
    ASSERT_EQ(sender->getNetInterface()->writeState(out), QE_OK);
    // The full length here is 1 + 5 + 769 = 775 bits, counting the mode bit.
    const uint32_t bits = out.getWritePosition();

    struct Case {
        const char* name;
        uint32_t bits;
        int poison; // -1 none, else the float of the record (0-15 matrix, 16-23 velocities) made NaN
        QEerrno expect;
    };
    // The matrix ends at bit 519, so a length of 300 cuts inside it, and 775 - 40 = 735 cuts
    // inside the velocities. Float 13 is the y of the matrix's position row, and float 21 is the y
    // of the second velocity.
    const Case cases[] = {
        {"short in the matrix", 300, -1, QE_EIO},  {"short in the velocities", bits - 40, -1, QE_EIO},
        {"NaN in the matrix", bits, 13, QE_EIO},    {"NaN in a velocity", bits, 21, QE_EIO},
        {"whole", bits, -1, QE_OK},
    };
    for (const Case& c : cases) {
        uint8_t copy[256];
        std::memcpy(copy, buffer, sizeof(copy));
        if (c.poison >= 0) {
            // Raw fields start after the mode bit, the tag and the active bit.
            const uint32_t at = 1 + 5 + 1 + 32 * uint32_t(c.poison);
            const uint32_t nan = 0x7FC00000u;
            for (uint32_t b = 0; b < 32; ++b) {
                const uint32_t bit = at + b;
                // Clears the target bit and then sets it from the NaN pattern, with the lowest bit
                // first both in the byte and in the value. This has to match the bit order of the
                // stream.
                copy[bit / 8] = uint8_t((copy[bit / 8] & ~(1u << (bit % 8))) | (((nan >> b) & 1u) << (bit % 8)));
            }
        }
        const QeMatrix4 before = bodyMatrix(receiver->getBody());
        QeBitStream in;
        in.attachBits(copy, c.bits);
        EXPECT_EQ(receiver->getNetInterface()->readState(in), c.expect) << c.name;
        if (c.expect != QE_OK) {
            // Even when the matrix was read completely and only a velocity was bad, the body must
            // not have moved.
            EXPECT_EQ(maxDifference(bodyMatrix(receiver->getBody()), before), 0.0f) << c.name;
            continue;
        }
        EXPECT_EQ(maxDifference(bodyMatrix(receiver->getBody()), bodyMatrix(sender->getBody())), 0.0f);
        QeVector4 v;
        receiver->getBody()->getLinearVelocity(&v);
        EXPECT_EQ(v.z, 3.0f);
        EXPECT_TRUE(receiver->getBody()->isActive());
    }
}

TEST_F(BodyComponentTest, LiveEditsRebuildTheShapeWhereTheObjectStands)
{
    Properties props(pool);
    shapeProperties(props, "box");
    QeStaticPhysicsComponent* shape = initialised<QeStaticPhysicsComponent>("StaticPhysics", props);
    const QeMatrix4 at = translation(3.0f, 1.0f, 2.0f);
    place(objectOf(shape), at);
    LiveEditLink link;
    QeLiveEditPath path{{0, 0}};
    ASSERT_EQ(shape->exposeToLiveEdit(link, path, 0), QE_OK);
    // The order of registration is checked along with the sizes. A vector takes four floats, 16
    // bytes, the matrix takes sixteen, 64 bytes, and the shape name is a buffer of 16 characters.
    EXPECT_EQ(link.entries, (std::vector<std::string>{
                                "config:update-thread", "colour:4:update-thread", "shape:16:update-thread",
                                "size:16:update-thread", "radius:4:update-thread", "length:4:update-thread",
                                "has_local_xform:1:update-thread", "local_xform:64:update-thread",
                                "isTriggerZone:1:update-thread"}));
    const uint8_t on = 1;
    link.edit("isTriggerZone", &on, 1);
    ASSERT_NE(shape->getGeometry(), nullptr);
    // The switch moves the shape to collision group 19 and marks it as a phantom, so the rebuild
    // has read the edited field.
    EXPECT_EQ(shape->getGeometry()->geometry->collisionGroup, 19u);
    EXPECT_TRUE(shape->getGeometry()->geometry->hasFlagA(QE_GEOM_A_PHANTOM));
    QeMatrix4 m;
    shape->getFixedObject()->getWorldMatrix(&m);
    EXPECT_EQ(maxDifference(m, at), 0.0f);
    // The array is zero-filled after the name, so all 16 bytes copied by edit() are defined and
    // the name ends inside the field.
    char cone[16] = "cone";
    // edit() returns nothing, so the code recorded during the callback is the only sign of the
    // failure. Neither the old fixed object nor its geometry may remain after it.
    QeErrnoScope scope;
    link.edit("shape", cone, 16);
    EXPECT_EQ(scope.code, QE_EINVAL);
    EXPECT_EQ(shape->getFixedObject(), nullptr);
    EXPECT_EQ(shape->getGeometry(), nullptr);
}

TEST_F(BodyComponentTest, SimpleLiveEditWithAnUnknownShapeLeavesNoBodyUntilALaterOneWorks)
{
    Properties props(pool);
    shapeProperties(props, "sphere");
    QeSimplePhysicsComponent* simple = initialised<QeSimplePhysicsComponent>("SimplePhysObj", props);
    place(objectOf(simple), translation(0.0f, 8.0f, 0.0f));
    LiveEditLink link;
    QeLiveEditPath path{{0, 0}};
    ASSERT_EQ(simple->exposeToLiveEdit(link, path, 0), QE_OK);
    EXPECT_EQ(link.entries, (std::vector<std::string>{
                                "config:update-thread", "colour:4:update-thread", "shape:16:update-thread",
                                "mass:4:update-thread", "size:16:update-thread", "radius:4:update-thread",
                                "length:4:update-thread", "has_local_xform:1:update-thread",
                                "local_xform:64:update-thread"}));
    char name[16] = "pyramid";
    link.edit("shape", name, 16);
    // Called directly, rebuild() returns its code. The simple component gives QE_EFAULT for an
    // unknown shape, where the static one records QE_EINVAL.
    EXPECT_EQ(simple->rebuild(), QE_EFAULT);
    EXPECT_EQ(simple->getBody(), nullptr);
    EXPECT_EQ(simple->getGeometry(), nullptr);
    char capsule[16] = "capsule";
    link.edit("shape", capsule, 16);
    ASSERT_NE(simple->getBody(), nullptr);
    // The rebuild made a new body, so the listener has to be set again or the object would no
    // longer follow the simulation.
    EXPECT_EQ(simple->getBody()->listener, simple);
    // There was no body to take the position from, so y = 8 must have come from the object's own
    // placement.
    EXPECT_EQ(bodyMatrix(simple->getBody()).row[3].y, 8.0f);
}

} // namespace
