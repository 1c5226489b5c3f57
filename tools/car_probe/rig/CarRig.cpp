// The car rig: world, materials, ground, worker threads and the stage order of a frame.
#include "CarRig.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHandling.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace qevo;

namespace carrig {

namespace {

// Sets up a physics world in its own heap, lays a fixed ground, starts worker threads and builds
// cars from byte buffers. The constructor runs these stages in order and marks the rig valid only
// after the last, so an early return leaves a partly built rig that the destructor still has to
// handle. Adding and rebuilding a car share one build routine, which feeds parsed documents and
// the entry's tables to the car. Each entry keeps what its car points to, and a frame step
// interleaves car updates with the world's stages.
constexpr uint32_t kHeapBytes = 64u << 20;

// Pairs a thread with the worker loop it runs. The constructor returns only once the loop has
// signalled that it started, and the set holds the worker's address, so a Worker must not move;
// the rig keeps each one behind a unique_ptr.
struct Worker {
    Worker(QeIAllocPool& pool, QeWorkerSet& set) : thread("handling_worker", 0), worker(&pool, 3, 0)
    {
        worker.attach(&set);
        set.addWorker(&worker);
        QeRunLoop::startOnThread(&worker, &thread);
        worker.started.wait(QE_WAIT_INFINITE);
    }
    void stop()
    {
        // Requesting the stop only asks; the wait holds the caller until the loop has signalled
        // its end, so the worker can then be destroyed.
        worker.requestStop();
        worker.stopped.wait(QE_WAIT_INFINITE);
    }
    QeThread thread;
    QeWorkerThread worker;
};

// A document parsed from bytes; its tree lives as long as the record.
struct ParsedDocument {
    ParsedDocument(const std::vector<uint8_t>& bytes, QeIAllocPool& pool)
        : in(bytes.data(), uint32_t(bytes.size())), xml(&in, &pool, 1024), doc(pool, xml, 65536)
    {
    }
    // Declaration order matters: the reader is constructed from the stream and the document from
    // the reader, so in, xml and doc must stay in this sequence.
    QeMemoryReadStream in;
    QeXmlReader xml;
    QeXmlDocument doc;
};

// The car's damage loader over CarFiles::damageDocuments; what it parses lives until the car is
// built.
struct DamageDocuments {
    const CarFiles* files;
    QeIAllocPool* pool;
    // Held by pointer so that growth of the vector moves only the pointers; tree nodes already
    // returned by load keep their addresses.
    std::vector<std::unique_ptr<ParsedDocument>> parsed;

    // Static so it can serve as a plain callback, with the record passed back through self. A name
    // without a document gives null, and asking twice for one name parses it twice.
    static const QeIXmlTreeNode* load(const char* path, void* self)
    {
        DamageDocuments& d = *static_cast<DamageDocuments*>(self);
        const auto found = d.files->damageDocuments.find(path);
        if (found == d.files->damageDocuments.end())
            return nullptr;
        d.parsed.push_back(std::make_unique<ParsedDocument>(found->second, *d.pool));
        return d.parsed.back()->doc.rootElement();
    }
};

// The car is given the addresses of handling, description and the bytes of external. Moving an
// entry keeps those addresses, as they are heap blocks whose ownership moves, so the cars vector
// may grow while cars exist.
struct CarEntry {
    CarFiles files;
    std::unique_ptr<QeCarHandling> handling;
    std::unique_ptr<QeCarDescription> description;
    std::vector<uint8_t> external; // the car's external state block, outliving the car
    std::unique_ptr<QeCar> car;
};

} // namespace

struct CarRig::Impl {
    // The 64 spare bytes cover the shift to a 64-byte boundary, which is at most 63. The heap is
    // declared after the arena it lies in and so is destroyed before it.
    std::unique_ptr<unsigned char[]> arena{new unsigned char[kHeapBytes + 64]};
    std::unique_ptr<QeMemoryHeap> heap;
    std::unique_ptr<QePhysicsWorld> world;
    std::unique_ptr<QePhysicsMaterialList> materials;
    std::unique_ptr<QeWorkerSet> workers;
    std::vector<std::unique_ptr<Worker>> threads;
    std::vector<CarEntry> cars;
    QePhysicsFixedObject* ground = nullptr;
    bool valid = false;

    QePhysicsGeom* groundBox(const QeVector4& centre, const QeVector4& half, const char* material, float tilt)
    {
        QePhysicsBoxDesc box;
        box.halfExtents = half;
        qeMatrixIdentity(&box.geom.localMatrix);
        // Rotation about the x axis, with the axes in rows and the translation in row 3. A
        // negative tilt gives row 2 a positive y, so the box rises towards +z.
        const float c = std::cos(tilt), s = std::sin(tilt);
        box.geom.localMatrix.row[1] = QeVector4{0.0f, c, s, 0.0f};
        box.geom.localMatrix.row[2] = QeVector4{0.0f, -s, c, 0.0f};
        box.geom.localMatrix.row[3] = QeVector4{centre.x, centre.y, centre.z, 1.0f};
        box.geom.hasLocalMatrix = 1;
        box.geom.materialCode = qePhysicsReadMaterialCode(material);
        box.geom.collisionGroup = 0;
        return world->createBox(box);
    }
};

CarRig::CarRig(const std::string& materialsXml, Ground ground, uint32_t workerCount) : impl(new Impl)
{
    Impl& r = *impl;
    // Rounds up to a multiple of 64: an address ending in 0x10 moves on 48 bytes to one ending in
    // 0x40.
    unsigned char* aligned =
        reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(r.arena.get()) + 63) & ~uintptr_t(63));
    r.heap.reset(new QeMemoryHeap(aligned, kHeapBytes, QeHeapDesc(QeAllocDesc("IXO_PHYSICS"), 32)));
    QePhysicsWorldDesc desc;
    desc.arrayAllocator = r.heap.get();
    desc.objectAllocator = r.heap.get();
    r.world.reset(new QePhysicsWorld(desc));
    if (r.world->getStatus() != QE_OK)
        return;
    QePhysicsVehicleModule::setCollisionGroups(*r.world);
    r.materials.reset(new QePhysicsMaterialList(r.world->getCore()->materials, r.heap.get(), 10));
    // Undone by qeCarForgetUserBlock in the destructor, before the material list goes.
    qeCarRegisterUserBlock(*r.materials, r.world.get());
    {
        // The inner block ends the stream, reader and document as soon as the materials are read.
        QeMemoryReadStream in(materialsXml.data(), uint32_t(materialsXml.size()));
        QeXmlReader reader(&in, r.heap.get(), 1024);
        QeXmlDocument doc(*r.heap, reader, 65536);
        if (r.materials->read(doc) != QE_OK)
            return;
    }
    QePhysicsFixedObjectDesc fixed;
    uint32_t n = 0;
    // Each ground slab has its centre at y -0.5 and a half height of 0.5, putting its top at y 0.
    // The split's road spans z -40 ± 60, or -100 to 20, and its mud 70 ± 50, or 20 to 120.
    switch (ground) {
    case Ground::Flat:
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, 0, 0}, QeVector4{200, 0.5f, 5000, 0}, "ROAD", 0.0f);
        break;
    case Ground::Split:
        // Asphalt up to z 20, then mud.
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, -40, 0}, QeVector4{50, 0.5f, 60, 0}, "ROAD", 0.0f);
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, 70, 0}, QeVector4{50, 0.5f, 50, 0}, "MUD_", 0.0f);
        break;
    case Ground::Ramp: {
        // The slope's box: its top face's lower edge on the flat's top at the ramp's foot.
        const float angle = std::atan(kRampRise), sine = std::sin(angle), cosine = std::cos(angle);
        const float halfLength = 50.0f, halfThickness = 0.5f;
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, kRampFootZ - 100.0f, 0}, QeVector4{200, 0.5f, 100, 0}, "ROAD", 0.0f);
        // Half the length along the slope and half the thickness along its normal lead from the
        // foot edge to the centre. With a rise of 0.1 the sine is about 0.0995 and the cosine
        // 0.995, so the centre is near y 4.48, z 59.80, and the top face climbs from y 0 at z 10
        // to about y 9.95 at z 109.5.
        fixed.geometries[n++] = r.groundBox(QeVector4{0, halfLength * sine - halfThickness * cosine,
                                                      kRampFootZ + halfLength * cosine + halfThickness * sine, 0},
                                            QeVector4{200, halfThickness, halfLength, 0}, "ROAD", -angle);
        break;
    }
    case Ground::Grass:
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, 0, 0}, QeVector4{200, 0.5f, 200, 0}, "GRAS", 0.0f);
        break;
    case Ground::Wall:
        // The flat ground and a wall across it, 20 m wide, 3 m high and 1 m thick.
        fixed.geometries[n++] = r.groundBox(QeVector4{0, -0.5f, 0, 0}, QeVector4{200, 0.5f, 200, 0}, "ROAD", 0.0f);
        // The half thickness is added to the face position, so the wall fills z 40 to 41 and
        // stands on the ground from y 0 to 3.
        fixed.geometries[n++] =
            r.groundBox(QeVector4{0, 1.5f, kWallFaceZ + 0.5f, 0}, QeVector4{10, 1.5f, 0.5f, 0}, "RMBL", 0.0f);
        break;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (fixed.geometries[i] == nullptr)
            return;
    fixed.geometryCount = n;
    r.ground = r.world->createFixedObject(fixed);
    if (r.ground == nullptr)
        return;
    // The set is created even for a worker count of 0; step looks at the thread list, not at this
    // pointer, to decide whether to use it.
    r.workers.reset(new QeWorkerSet(r.heap.get(), 1u << 16));
    for (uint32_t i = 0; i < workerCount; ++i)
        r.threads.emplace_back(new Worker(*r.heap, *r.workers));
    r.valid = true;
}

CarRig::~CarRig()
{
    Impl& r = *impl;
    // Cars go first, while the world, materials and workers they were used with still exist. Their
    // entries, with the tables and state blocks, stay until Impl is destroyed.
    for (CarEntry& e : r.cars)
        e.car.reset();
    // All loops have ended before the set detaches its workers, and the set lets go of them before
    // the Worker objects are deleted.
    for (auto& t : r.threads)
        t->stop();
    if (r.workers != nullptr)
        r.workers->detachAll();
    r.threads.clear();
    r.workers.reset();
    if (r.ground != nullptr)
        r.world->destroyObject(r.ground);
    qeCarForgetUserBlock();
    r.materials.reset();
    // The material list was built on the world's core, so it goes before the world. The heap
    // serves both and is freed later, with Impl's members.
    r.world.reset();
}

bool CarRig::isValid() const
{
    return impl->valid;
}

QePhysicsWorld* CarRig::world()
{
    return impl->world.get();
}

QeIAllocPool* CarRig::pool()
{
    return impl->heap.get();
}

namespace {

// Builds entry.car from entry.handling, entry.description and entry.files at the identity.
QEerrno buildCar(CarEntry& entry, QePhysicsWorld* world, QeIAllocPool& pool, uint8_t simplified)
{
    // The description's tree lives while the car is built: the damage model reads its part boxes
    // and damage file name from it.
    ParsedDocument description(entry.files.description, pool);
    const QeIXmlTreeNode* root = description.doc.rootElement();
    // A document without a root element is reported as QE_EINVAL rather than passed to the reader.
    QEerrno err = root != nullptr ? entry.description->read(*root) : QE_EINVAL;
    if (err != QE_OK)
        return err;
    entry.car.reset(new QeCar);
    QeCarCreateDesc desc;
    desc.handling = entry.handling.get();
    desc.description = entry.description.get();
    desc.descriptionTree = root;
    // Lives on the stack until this function returns, so the loader and its parsed trees are
    // usable during create but not afterwards.
    DamageDocuments damageDocuments{&entry.files, &pool, {}};
    if (!entry.files.damageDocuments.empty()) {
        desc.damageLoader = &DamageDocuments::load;
        desc.damageLoaderData = &damageDocuments;
    }
    desc.storage = entry.files.storage;
    desc.world = world;
    desc.pool = &pool;
    desc.simplified = simplified;
    // The car's external state block lives as long as the car, which writes its bent lattice
    // there; a car built again (a new handling table) starts from what the old one left in it.
    std::vector<uint8_t>& external = entry.external;
    // Three sources in order of precedence: the block left by a former car, the record supplied
    // with the files, then one generated from the spacing. Each is tried only if the block is
    // still empty.
    if (external.empty())
        external = entry.files.lattice;
    if (external.empty() && entry.files.latticeSpacing > 0.0f) {
        // The buffer is sized to the maximum for the call, then cut to the bytes actually written.
        external.resize(QE_CAR_EXTERNAL_STATE_BYTES);
        uint32_t written = 0;
        err = qeCarLatticeRecordFromDescription(*entry.description, entry.files.latticeSpacing, external.data(),
                                                uint32_t(external.size()), &written);
        if (err != QE_OK)
            return err;
        external.resize(written);
    }
    // The pointer is taken after the last resize. Resizing external while the car lives could move
    // the block away from under it.
    if (!external.empty()) {
        desc.externalState = external.data();
        desc.externalStateSize = uint32_t(external.size());
    }
    err = entry.car->create(desc);
    if (err != QE_OK) {
        entry.car.reset();
        return err;
    }
    entry.car->reset(false);
    return QE_OK;
}

} // namespace

QeCar* CarRig::addCar(const CarFiles& files, const QeVector4& position, QEerrno* err, uint8_t simplified)
{
    Impl& r = *impl;
    // Built as a local and stored only at the end, so a refused car leaves no entry in the rig.
    CarEntry entry;
    entry.files = files;
    entry.handling.reset(new QeCarHandling);
    entry.description.reset(new QeCarDescription);
    QeCarHandlingReader reader(files.handling.data(), uint32_t(files.handling.size()));
    *err = reader.open();
    if (*err == QE_OK)
        *err = entry.handling->read(reader);
    if (*err == QE_OK)
        *err = buildCar(entry, r.world.get(), *r.heap, simplified);
    if (*err != QE_OK)
        return nullptr;
    // Fetched before the entry is moved from. The car itself stays where it is on the heap, so the
    // returned pointer survives later changes to the vector.
    QeCar* car = entry.car.get();
    car->transmission().setMode(QE_CAR_MODE_FULL_AUTO_REVERSE);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = position.toPoint();
    car->setWorldMatrix(m);
    r.cars.push_back(std::move(entry));
    return car;
}

QePhysicsMaterialList* CarRig::materials()
{
    return impl->materials.get();
}

QeCar* CarRig::rebuildCar(QeCar* car, const QeCarHandling& handling, QEerrno* err)
{
    Impl& r = *impl;
    for (CarEntry& entry : r.cars) {
        if (entry.car.get() != car)
            continue;
        // Copied by value, since the car these come from is destroyed before its successor is
        // built. Angular velocity is not among them.
        const QeMatrix4 matrix = car->body().matrix;
        const QeVector4 velocity = car->body().linearVelocity;
        const int32_t mode = car->transmission().getMode();
        const QeCarDamage damage = car->damageModel();
        const uint8_t simplified = car->isSimplified() ? 1 : 0;
        // Taken before the old car goes: the table may be that car's own.
        *entry.handling = handling;
        entry.car.reset();
        entry.description.reset(new QeCarDescription);
        *err = buildCar(entry, r.world.get(), *r.heap, simplified);
        if (*err != QE_OK)
            return nullptr;
        QeCar* rebuilt = entry.car.get();
        rebuilt->transmission().setMode(mode);
        rebuilt->setWorldMatrix(matrix);
        if (QePhysicsBody* body = rebuilt->chassis())
            body->setLinearVelocity(velocity);
        // The engine does not resume its former speed but starts a fifth above idle: an idle speed
        // of 100 gives 120 in both fields.
        rebuilt->engine().speedState = rebuilt->engine().speed = 1.2f * rebuilt->idleSpeed();
        QeCarDamage& model = rebuilt->damageModel();
        std::copy(std::begin(damage.levels), std::end(damage.levels), std::begin(model.levels));
        std::copy(std::begin(damage.lockScale), std::end(damage.lockScale), std::begin(model.lockScale));
        std::copy(std::begin(damage.misalign), std::end(damage.misalign), std::begin(model.misalign));
        // Has to follow the three copies, so the effects are computed from the restored values and
        // not from those of a new car.
        model.computeEffects();
        return rebuilt;
    }
    *err = QE_EINVAL;
    return nullptr;
}

void CarRig::removeCar(QeCar* car)
{
    for (auto it = impl->cars.begin(); it != impl->cars.end(); ++it)
        if (it->car.get() == car) {
            // Erasing invalidates the iterator, hence the immediate return. A pointer that matches
            // no entry changes nothing.
            impl->cars.erase(it);
            return;
        }
}

void CarRig::step(float dt)
{
    Impl& r = *impl;
    r.world->prepareStep();
    // Car updates run after the world is prepared and before its step begins. Without threads a
    // null set is passed, as no worker would be there to take the jobs.
    QeCarManager::update(dt, r.threads.empty() ? nullptr : r.workers.get());
    r.world->beginStep(dt);
    r.world->advanceStep();
    // Bodies are synchronised between the two advances, and listeners are notified only once the
    // step has finished.
    QeCarManager::syncBodies();
    r.world->advanceStep();
    r.world->finishStep();
    QeCarManager::notifyAll();
    r.world->postStep();
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // Binary mode keeps line endings untouched, and the stream buffer iterators skip no
    // whitespace. A failed open reads as an immediate end, so the caller cannot tell it from an
    // empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace carrig
