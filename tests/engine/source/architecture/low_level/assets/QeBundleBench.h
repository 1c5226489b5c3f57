// A bundle loader on the test bundle disc with one "syst" section, driven by hand (no thread):
// bundle folders are written the way the bundle builder lays them out, and pump runs the loader
// and the section until a request completes.
#pragma once
#include "QeAssetTestSupport.h"
#include "QeBundleDisc.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qetest {

struct BenchAsset {
    BenchAsset(std::string u, std::string d, std::vector<std::string> dependencies, std::string t = std::string(),
               const char* typeId = "GVDB")
        : uri(std::move(u)), data(std::move(d)), deps(std::move(dependencies)), temp(std::move(t)), type(typeId)
    {
    }
    std::string uri;
    std::string data; // permanent data in "syst"; empty: none
    std::vector<std::string> deps;
    std::string temp; // staging data; empty: none
    const char* type;
};

uint64_t benchAssetId(const std::string& uri);
// The section files of a bundle of GVDB assets in "syst".
std::map<std::string, std::string> benchBundleFiles(const std::vector<BenchAsset>& assets);

class BundleBench : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The dependency document, written before SetUp runs (override to change it).
    virtual std::string dependencyDocument() const { return "<bundledependencies/>"; }

    void writeFile(const std::string& path, const std::string& content);
    void writeBundle(const std::string& path, const std::vector<BenchAsset>& assets);
    // Loader passes and section updates until the request completes (bounded, not timed).
    qevo::QEerrno pump(const qevo::QeBundleRequestRef& request);
    void settle(int rounds = 20);
    static uint32_t bundleId(const char* path);

    DirectoryScope directory;
    QeTestPool pool;
    QeTestHeap stagingHeap{"IXO_DST_ASSET_TEMP_BUNDLE", 8u << 20};
    BundleDiscFiles disc;
    qevo::QeStorageManager storage{&pool, false};
    qevo::QeDSTAssetSystem assets{pool};
    RecordingFactory factory{&pool};
    qevo::QePoolAssetAllocator allocator{&pool, 128};
    std::unique_ptr<qevo::QeBundleSection> section;
    qevo::QeBundleLoader loader{"bundleLoader", &stagingHeap, &pool, &pool, &storage, true, "bundles/"};
    std::vector<std::string> bundlePaths; // unloaded in TearDown while loaded
};

} // namespace qetest
