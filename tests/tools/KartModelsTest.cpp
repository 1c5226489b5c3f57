// The karts' and drivers' render models: their nodes are the bones of the networks that move them
// (names, parents and bind translations as data/animation/*.anet give them), the kart's four
// wheels hang on the four wheel bones and stand on the ground, every model the tuning names is
// made, and every asset the bundle packs is written and listed in the asset names.
#include "builder/KartModels.h"

#include "base/core/maths/QeTransform.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Bone {
    std::string parent;
    float at[3];
    float turn[4];
};

// The bones of a network source: "bone <name> <parent or -> <x> <y> <z> <rotation>".
std::map<std::string, Bone> networkBones(const char* network)
{
    std::map<std::string, Bone> bones;
    std::istringstream lines(qetest::readFile(qetest::sourcePath((std::string("data/animation/") + network + ".anet").c_str())));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what, name;
        Bone b;
        if (words >> what >> name >> b.parent >> b.at[0] >> b.at[1] >> b.at[2] >> b.turn[0] >> b.turn[1] >> b.turn[2] >>
                b.turn[3] &&
            what == "bone")
            bones[name] = b;
    }
    return bones;
}

} // namespace

TEST(KartModels, NodesAreTheBonesOfTheirNetworks)
{
    struct Case {
        const char* network;
        const std::vector<qetool::KartModelNode>* nodes;
        bool everyBone; // the model has every bone of the network
        bool bonesOnly; // only the model's "bone_" nodes are the network's; the rest carry parts
    } cases[] = {
        {"kart", &qetool::kartModelNodes(), false, false}, // not the tyres' deformation bones
        {"driver_body", &qetool::driverBodyNodes(), true, false},
        {"driver_head", &qetool::driverHeadNodes(), true, false},
        {"safety_car", &qetool::safetyCarNodes(), false, true}, // not its light bar
        {"safety_car_driver", &qetool::safetyCarDriverNodes(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        const std::map<std::string, Bone> bones = networkBones(c.network);
        ASSERT_FALSE(bones.empty());
        for (const qetool::KartModelNode& n : *c.nodes) {
            if (c.bonesOnly && n.name.rfind("bone_", 0) != 0)
                continue;
            const auto found = bones.find(n.name);
            ASSERT_NE(found, bones.end()) << n.name << " is a bone of the network";
            const std::string parent = n.parent < 0 ? "-" : (*c.nodes)[size_t(n.parent)].name;
            EXPECT_EQ(found->second.parent, parent) << n.name;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(found->second.at[k], n.at[k], 1e-5f) << n.name;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(found->second.turn[k], n.turn[k], 1e-5f) << n.name;
        }
        if (c.everyBone) {
            EXPECT_EQ(c.nodes->size(), bones.size());
        }
    }
}

TEST(KartModels, FourWheelsOnTheWheelBonesStandOnTheGround)
{
    const qetool::KartModel kart = qetool::buildKartModel("kart", "standard");
    const std::vector<qetool::KartModelNode>& nodes = kart.nodes;
    std::set<std::string> wheelNodes;
    for (const qetool::KartModelPart& p : kart.parts) {
        ASSERT_LT(p.node, nodes.size());
        const std::string node = nodes[p.node].name;
        if (node.rfind("bone_wheel_", 0) != 0)
            continue;
        EXPECT_TRUE(wheelNodes.insert(node).second) << node << " has one wheel";
        // The node's bind place in kart space: its translations down from the root.
        float y = 0.0f;
        for (int32_t i = int32_t(p.node); i >= 0; i = nodes[size_t(i)].parent)
            y += nodes[size_t(i)].at[1];
        float lowest = 1e9f;
        for (const qetool::KartModelVertex& v : p.vertices)
            lowest = std::fmin(lowest, y + v.position[1]);
        EXPECT_NEAR(lowest, 0.0f, 0.03f) << node << " touches the ground";
    }
    EXPECT_EQ(wheelNodes, (std::set<std::string>{"bone_wheel_fl", "bone_wheel_fr", "bone_wheel_bl", "bone_wheel_br"}));
    EXPECT_TRUE(qetool::buildKartModelParts("boat").empty());
}

TEST(KartModels, EveryNamedModelIsMadeAndListed)
{
    std::vector<qetool::KartModelFile> files;
    std::string error;
    ASSERT_TRUE(qetool::writeKartModels(&files, &error)) << error;
    std::set<std::string> written;
    std::string bundle;
    for (const qetool::KartModelFile& f : files) {
        written.insert(f.path);
        if (f.path == "karts/kart_models_bundle.xml")
            bundle.assign(f.bytes.begin(), f.bytes.end());
    }
    ASSERT_FALSE(bundle.empty());
    const std::vector<std::string> models = qetool::kartModelUris();
    const std::set<std::string> made(models.begin(), models.end());
    // Every model URI the kart and driver records give.
    const std::string tuning = qetest::readFile(qetest::sourcePath("data/tuning/content.tun"));
    const std::regex named("(iaid://ixo_package/(karts|drivers)/[a-z0-9_]+\\.model)");
    uint32_t checked = 0;
    for (auto it = std::sregex_iterator(tuning.begin(), tuning.end(), named); it != std::sregex_iterator(); ++it, ++checked)
        EXPECT_EQ(made.count((*it)[1]), 1u) << (*it)[1];
    EXPECT_GT(checked, 30u);
    // Every packed asset is written and named.
    const std::string names = qetest::readFile(qetest::sourcePath("data/system/asset_names.xml"));
    const std::regex asset("<asset name=\"([^\"]+)\"[^>]*temp=\"([^\"]+)\"");
    uint32_t packed = 0;
    for (auto it = std::sregex_iterator(bundle.begin(), bundle.end(), asset); it != std::sregex_iterator(); ++it, ++packed) {
        const std::string temp = (*it)[2];
        if (temp.rfind("render/", 0) != 0) { // the material type is qe_assetc's
            EXPECT_EQ(written.count(temp), 1u) << temp;
        }
        EXPECT_NE(names.find("name=\"" + std::string((*it)[1]) + "\""), std::string::npos) << (*it)[1];
    }
    EXPECT_GT(packed, made.size());
}

namespace {

// A node's place in the frame of the kart's "bone_body_01" when the kart pins the driver's attach
// bone there, turned as the kart turns it (Euler pi, 0, pi / 2), and the driver's network poses
// every bone at its rig's bind: the transform chain from the attach bone down.
qevo::QeTransform seatedPlace(const std::vector<qetool::KartModelNode>& nodes, const std::string& name)
{
    const float pi = 3.14159265358979f;
    int32_t index = -1;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name)
            index = int32_t(i);
    EXPECT_GE(index, 0) << name;
    std::vector<int32_t> chain;
    for (int32_t i = index; i >= 0 && nodes[size_t(i)].name != "bone_driver_attach_bone"; i = nodes[size_t(i)].parent)
        chain.push_back(i);
    qevo::QeTransform place;
    qevo::qeTransformFromEuler(&place, qevo::QeVector4{pi, 0.0f, pi / 2.0f, 0.0f});
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const qetool::KartModelNode& n = nodes[size_t(*it)];
        const qevo::QeTransform local = qevo::QeTransform::fromPositionRotation(
            qevo::QeVector4{n.at[0], n.at[1], n.at[2], 0.0f}, qevo::QeQuaternion{n.turn[0], n.turn[1], n.turn[2], n.turn[3]});
        qevo::QeTransform::multiply(&place, place, local);
    }
    return place;
}

} // namespace

TEST(KartModels, TheDriverSitsOnTheSeatUprightWithItsHandsOnTheWheel)
{
    // Expected places in the body bone's frame (x right, y up, z forward), from the kart's shapes:
    // the seat's cushion tops out at y -0.08 over z -0.45 to 0, the steering wheel's rim (radius
    // 0.16) stands at (0, 0.45, 0.35), the body bone itself 0.35 above the ground.
    struct Case {
        const char* network;
        const std::vector<qetool::KartModelNode>* nodes;
        const char* bone;
        float expect[3];
        float tolerance;
    } cases[] = {
        {"driver_body", &qetool::driverBodyNodes(), "bone_pelvis", {0.0f, 0.07f, -0.3f}, 0.01f},
        {"driver_body", &qetool::driverBodyNodes(), "bone_neck", {0.0f, 0.57f, -0.3f}, 0.01f},
        {"driver_body", &qetool::driverBodyNodes(), "bone_helmet", {0.0f, 0.77f, -0.3f}, 0.01f},
        {"driver_body", &qetool::driverBodyNodes(), "bone_hand_l", {-0.15f, 0.45f, 0.32f}, 0.04f},
        {"driver_body", &qetool::driverBodyNodes(), "bone_hand_r", {0.15f, 0.45f, 0.32f}, 0.04f},
        {"driver_body", &qetool::driverBodyNodes(), "bone_shin_l", {-0.1f, 0.07f, 0.2f}, 0.01f},
        {"driver_head", &qetool::driverHeadNodes(), "bone_neck", {0.0f, 0.57f, -0.3f}, 0.01f},
        {"driver_head", &qetool::driverHeadNodes(), "bone_helmet", {0.0f, 0.77f, -0.3f}, 0.01f},
    };
    for (const Case& c : cases) {
        const qevo::QeTransform place = seatedPlace(*c.nodes, c.bone);
        EXPECT_NEAR(place.position.x, c.expect[0], c.tolerance) << c.network << " " << c.bone;
        EXPECT_NEAR(place.position.y, c.expect[1], c.tolerance) << c.network << " " << c.bone;
        EXPECT_NEAR(place.position.z, c.expect[2], c.tolerance) << c.network << " " << c.bone;
        // Upright: the bone's up is the kart's up.
        const qevo::QeVector4 up = qevo::qeQuaternionRotate(place.rotation, qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(up.y, 1.0f, 1e-4f) << c.network << " " << c.bone;
    }
    // The pelvis block rests on the cushion rather than in it or floating above it.
    float lowest = 1e9f;
    for (const qetool::KartModelPart& p : qetool::buildKartModelParts("body"))
        if (p.name == "pelvis")
            for (const qetool::KartModelVertex& v : p.vertices)
                lowest = std::fmin(lowest, 0.07f + v.position[1]);
    EXPECT_NEAR(lowest, -0.08f, 0.01f);
}

TEST(KartModels, EveryNodeShowsOneMaterialSoItsTintIsThatMaterials)
{
    std::vector<qetool::KartModelFile> files;
    std::string error;
    ASSERT_TRUE(qetool::writeKartModels(&files, &error)) << error;
    std::map<std::string, std::string> text;
    for (const qetool::KartModelFile& f : files)
        text[f.path].assign(f.bytes.begin(), f.bytes.end());
    struct Case {
        const char* kart;
        const char* bodyMaterial;
    } karts[] = {{"standard", "kart_standard_body"}, {"sprint", "kart_sprint_body"}, {"bubblers", "kart_bubblers_body"}};
    for (const Case& c : karts) {
        const qetool::KartModel model = qetool::buildKartModel("kart", c.kart);
        bool bodyShown = false;
        for (const qetool::KartModelPart& p : model.parts) {
            ASSERT_EQ(p.runs.size(), 1u) << p.name << ": one material a node";
            ASSERT_LT(p.node, model.nodes.size());
            bodyShown = bodyShown || p.runs[0].material == c.bodyMaterial;
        }
        EXPECT_TRUE(bodyShown) << c.kart << " shows its colour";
        // The material carries the tint the model component seeds its node with.
        const auto material = text.find(std::string("karts/") + c.bodyMaterial + ".mt.hdr");
        ASSERT_NE(material, text.end()) << c.bodyMaterial;
        EXPECT_NE(material->second.find("g_tint"), std::string::npos) << c.bodyMaterial;
    }
    for (const char* kind : {"body", "head", "helmet", "bottle_rocket", "cork"})
        for (const qetool::KartModelPart& p : qetool::buildKartModelParts(kind))
            EXPECT_EQ(p.runs.size(), 1u) << kind << " " << p.name;
}

namespace {

// The lowest and highest point of a model's parts in its own space, each part on its node's
// bind place (the translations down from the root).
void modelExtent(const qetool::KartModel& model, float lowest[3], float highest[3])
{
    for (int k = 0; k < 3; ++k) {
        lowest[k] = 1e9f;
        highest[k] = -1e9f;
    }
    for (const qetool::KartModelPart& p : model.parts) {
        float at[3] = {0, 0, 0};
        for (int32_t i = int32_t(p.node); i >= 0; i = model.nodes[size_t(i)].parent)
            for (int k = 0; k < 3; ++k)
                at[k] += model.nodes[size_t(i)].at[k];
        for (const qetool::KartModelVertex& v : p.vertices)
            for (int k = 0; k < 3; ++k) {
                lowest[k] = std::fmin(lowest[k], at[k] + v.position[k]);
                highest[k] = std::fmax(highest[k], at[k] + v.position[k]);
            }
    }
}

} // namespace

// The safety car hides "tyres" and "wheels", "main_body" and "steering_wheel" one by one as it
// vanishes, so each is a node of its own showing only its part (tyres and wheels one per wheel,
// hung on the wheel bone its network turns); its origin rides 0.5 above the road, so its tyres
// reach 0.5 below it. Its driver and helmet sit inside its outline, above
// its floor and with the helmet on top; the puddle lies flat on the road.
TEST(KartModels, TheSafetyCarsVanishingPartsAreNodesOfTheirOwnAndItStandsOnTheRoad)
{
    const qetool::KartModel car = qetool::buildKartModel("safety_car");
    ASSERT_FALSE(car.parts.empty());
    std::map<std::string, uint32_t> partsOnNode;
    for (const qetool::KartModelPart& p : car.parts) {
        ASSERT_LT(p.node, car.nodes.size());
        ++partsOnNode[car.nodes[p.node].name];
    }
    for (const char* name : {"main_body", "steering_wheel"})
        EXPECT_EQ(partsOnNode[name], 1u) << name;
    std::map<std::string, std::string> parentOf;
    for (const qetool::KartModelNode& n : car.nodes)
        parentOf[n.name] = n.parent >= 0 ? car.nodes[n.parent].name : "";
    for (const char* wheel : {"fl", "fr", "br", "bl"}) {
        const std::string bone = std::string("bone_wheel_") + wheel;
        EXPECT_EQ(parentOf.count(bone), 1u) << wheel;
        EXPECT_EQ(parentOf[bone], std::string("bone_hub_") + wheel);
        for (const char* group : {"tyres_", "wheels_"}) {
            const std::string part = group + std::string(wheel);
            EXPECT_EQ(partsOnNode[part], 1u) << part;
            EXPECT_EQ(parentOf[part], bone) << part << " turns with its wheel";
        }
    }
    std::set<std::string> bones;
    for (const qetool::KartModelNode& n : car.nodes)
        bones.insert(n.name);
    EXPECT_EQ(bones.count("bone_body_01"), 1u);
    float low[3], high[3];
    modelExtent(car, low, high);
    EXPECT_NEAR(low[1], -0.5f, 0.01f) << "the tyres on the road";
    struct Rider {
        const char* kind;
        float lowest, highest; // m, its height range in the car's space
    } riders[] = {{"safety_car_driver", -0.3f, 0.8f}, {"safety_car_helmet", 0.6f, 1.1f}};
    // The car seats its driver: the attach bone at (-0.45, 0.2, 0) turned by (pi, 0, pi/2), which
    // the marshal's bone takes off again, so the marshal's part stands in the car's space.
    qetool::KartModel driver = qetool::buildKartModel("safety_car_driver");
    ASSERT_EQ(driver.nodes.size(), 3u);
    qevo::QeTransform seat, marshal, seated;
    qevo::qeTransformFromEuler(&seat, qevo::QeVector4{3.14159265f, 0.0f, 1.5707963f, 0.0f});
    seat.position = qevo::QeVector4{-0.45f, 0.2f, 0.0f, 0.0f};
    const qetool::KartModelNode& bone = driver.nodes[2];
    marshal = qevo::QeTransform::fromPositionRotation(qevo::QeVector4{bone.at[0], bone.at[1], bone.at[2], 0.0f},
                                                     qevo::QeQuaternion{bone.turn[0], bone.turn[1], bone.turn[2], bone.turn[3]});
    qevo::QeTransform::multiply(&seated, seat, marshal);
    for (float p : {seated.position.x, seated.position.y, seated.position.z, seated.rotation.x, seated.rotation.y,
                    seated.rotation.z})
        EXPECT_NEAR(p, 0.0f, 1e-5f) << "the marshal's bone undoes the seat";
    for (qetool::KartModelNode& n : driver.nodes)
        n.at[0] = n.at[1] = n.at[2] = 0.0f; // seated: every node at the car's origin
    for (const Rider& r : riders) {
        float rl[3], rh[3];
        modelExtent(std::string(r.kind) == "safety_car_driver" ? driver : qetool::buildKartModel(r.kind), rl, rh);
        EXPECT_GE(rl[1], r.lowest) << r.kind;
        EXPECT_LE(rh[1], r.highest) << r.kind;
        for (int k : {0, 2}) {
            EXPECT_GE(rl[k], low[k]) << r.kind << " inside the car, axis " << k;
            EXPECT_LE(rh[k], high[k]) << r.kind << " inside the car, axis " << k;
        }
    }
    float pl[3], ph[3];
    modelExtent(qetool::buildKartModel("puddle"), pl, ph);
    EXPECT_GE(pl[1], 0.0f);
    EXPECT_LT(ph[1], 0.05f) << "flat on the road";
    EXPECT_GT(ph[0] - pl[0], 2.5f) << "a pool a kart drives through";
}

// Both are built in the rocket's space: its origin hovers 1.0 above the road and its rider's
// origin sits 0.4 below it. The rider's kart is hidden for the ride, so the bottle lies between
// the road and the seated driver's pelvis (the kart's body bone plus the seat), close enough to
// be sat on, and reaches past the kart's nose and tail; the cork (turned round with the rocket's
// x and z) closes the bottle's neck, the rearmost point of the bottle, on the bottle's axis.
TEST(KartModels, TheBottleRocketLiesUnderItsRiderAndItsCorkStopsTheNeck)
{
    constexpr float kHover = 1.0f, kRiderDrop = 0.4f;
    float rl[3], rh[3], kl[3], kh[3], cl[3], ch[3];
    modelExtent(qetool::buildKartModel("bottle_rocket"), rl, rh);
    modelExtent(qetool::buildKartModel("kart"), kl, kh);
    const qetool::KartModel cork = qetool::buildKartModel("cork");
    ASSERT_FALSE(cork.parts.empty());
    modelExtent(cork, cl, ch);
    const float pelvis = qetool::kartModelNodes()[1].at[1] + qetool::kDriverSeat[1] - kRiderDrop;
    EXPECT_GE(rl[1], -kHover) << "above the road";
    EXPECT_LE(rh[1], pelvis) << "under the driver";
    EXPECT_GE(rh[1], pelvis - 0.15f) << "the driver sits on it";
    EXPECT_LE(rl[2], kl[2]) << "past the kart's tail";
    EXPECT_GE(rh[2], kh[2]) << "past the kart's nose";
    EXPECT_LE(rh[0] - rl[0], kh[0] - kl[0]) << "no wider than the kart";
    // The cork in the rocket's axes: x and z negated.
    const float corkFront = -cl[2], corkBack = -ch[2];
    EXPECT_NEAR(corkFront, rl[2], 0.01f) << "against the neck's end";
    EXPECT_LT(corkBack, rl[2]) << "behind the bottle";
    EXPECT_NEAR(0.5f * (cl[0] + ch[0]), 0.0f, 1e-4f);
    EXPECT_NEAR(0.5f * (cl[1] + ch[1]), 0.5f * (rl[1] + rh[1]), 0.02f) << "on the bottle's axis";
}
