// The karts' and drivers' render models: their nodes are the bones of the networks that move them
// (names, parents and bind translations as data/animation/*.anet give them), the kart's four
// wheels hang on the four wheel bones and stand on the ground, every model the tuning names is
// made, and every asset the bundle packs is written and listed in the asset names.
#include "builder/KartModels.h"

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
        if (words >> what >> name >> b.parent >> b.at[0] >> b.at[1] >> b.at[2] && what == "bone")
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
    } cases[] = {
        {"kart", &qetool::kartModelNodes(), false}, // not the tyres' deformation bones
        {"driver_body", &qetool::driverBodyNodes(), true},
        {"driver_head", &qetool::driverHeadNodes(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        const std::map<std::string, Bone> bones = networkBones(c.network);
        ASSERT_FALSE(bones.empty());
        for (const qetool::KartModelNode& n : *c.nodes) {
            const auto found = bones.find(n.name);
            ASSERT_NE(found, bones.end()) << n.name << " is a bone of the network";
            const std::string parent = n.parent < 0 ? "-" : (*c.nodes)[size_t(n.parent)].name;
            EXPECT_EQ(found->second.parent, parent) << n.name;
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(found->second.at[k], n.at[k]) << n.name;
        }
        if (c.everyBone)
            EXPECT_EQ(c.nodes->size(), bones.size());
    }
}

TEST(KartModels, FourWheelsOnTheWheelBonesStandOnTheGround)
{
    const std::vector<qetool::KartModelNode>& nodes = qetool::kartModelNodes();
    std::set<std::string> wheelNodes;
    for (const qetool::KartModelPart& p : qetool::buildKartModelParts("kart", "standard")) {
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
        if (temp.rfind("render/", 0) != 0) // the material type is qe_assetc's
            EXPECT_EQ(written.count(temp), 1u) << temp;
        EXPECT_NE(names.find("name=\"" + std::string((*it)[1]) + "\""), std::string::npos) << (*it)[1];
    }
    EXPECT_GT(packed, made.size());
}
