// car_probe CAR SCENE [--seconds T] [--workers N] [--drop H] [--throttle X] [--steer S]
//           [--brake B] [--from T0] [--handling SET] [--data DIR] [--lattice H]
//           [--link PORT [--key F | --no-auth] [--wait S] [--first-request]]
// Loads <DIR>/cars/CAR/SET.ctf (SET defaults to CAR) and CAR.qed (DIR defaults to "data" beside
// the program's build),
// the damage files <DIR>/cars/CAR/CAR.hdm and <DIR>/cars/standard.hdm and the materials
// <DIR>/physics/materials.xml, drops the car from H metres (1) and prints one CSV row per frame at
// 60 Hz: time, position, linear and angular velocity, the four wheel spins, engine speed (rad/s),
// gear, the surface under the rear left wheel, the MechEditor's selected damage kind and its
// level, the car's six part damage levels and how often the editor rebuilt the car.
// The scenes flat, split (asphalt then mud, from z 20) and ramp (asphalt, then a 10 % slope from
// z 10) drive the car with the given controls from time T0 (1 s). The others set their own:
//   accel   full throttle on flat asphalt from T0;
//   brake   at T0 the car runs at 100 km/h, then full brake;
//   circle  at T0 the car runs at 60 km/h, then the steering S (0.1) with the throttle holding 60 km/h;
//   grass   full throttle on flat grass from T0;
//   hold    the car stands on the ramp's slope, nose up, on its brake (the standstill brake holds it);
//   crash   (12 s) an accel from rest, a 60 km/h crash into a wall, the same accel.
// With --lattice the car is made with a deformation lattice of spacing H m over its description's
// lattice box, and each row adds how far the body's front and rear half are bent (m), how many
// parts came off, the front wheels' toe and camber from their bent mounts (rad), their
// wheel damage levels and how many window panes are cracked and how many smashed.
// With --link the car is the MechEditor car of a tool listening on 127.0.0.1:PORT (dnet_tool),
// proving the key in F (default: the game's key file): the probe waits at most S seconds (30)
// for the tool, then runs its frames at real time for at least T seconds and for as long as the
// tool stays, serving the tool's requests before each frame. With --first-request the first
// frame waits (at most S seconds) until the tool's first request has been answered, so what the
// request changes holds from the first frame, however late it came.
#include "CarRig.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/dnet/DnetAuth.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "engine/systems/vehicle/QeMechEditorService.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "physics/world/world/QePhysicsBody.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace qevo;

namespace {

enum class Scene { Controls, Accel, Brake, Circle, Grass, Hold, Crash };

bool parseScene(const char* text, carrig::Ground* ground, Scene* scene)
{
    static const struct {
        const char* name;
        carrig::Ground ground;
        Scene scene;
    } scenes[] = {{"flat", carrig::Ground::Flat, Scene::Controls},  {"split", carrig::Ground::Split, Scene::Controls},
                  {"ramp", carrig::Ground::Ramp, Scene::Controls},  {"accel", carrig::Ground::Flat, Scene::Accel},
                  {"brake", carrig::Ground::Flat, Scene::Brake},    {"circle", carrig::Ground::Flat, Scene::Circle},
                  {"grass", carrig::Ground::Grass, Scene::Grass},   {"hold", carrig::Ground::Ramp, Scene::Hold},
                  {"crash", carrig::Ground::Wall, Scene::Crash}};
    for (const auto& s : scenes)
        if (std::strcmp(text, s.name) == 0) {
            *ground = s.ground;
            *scene = s.scene;
            return true;
        }
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: car_probe CAR flat|split|ramp|accel|brake|circle|grass|hold|crash [--seconds T] "
                         "[--workers N] [--drop H] "
                         "[--throttle X] [--steer S] [--brake B] [--from T0] [--handling SET] [--data DIR] "
                         "[--lattice H] [--link PORT [--key F | --no-auth] [--wait S] [--first-request]]\n");
    return 2;
}

constexpr uint32_t kLinkHandlers = 20;
constexpr uint32_t kLinkEndpoints = 65536;
constexpr uint32_t kLinkBufferBytes = 16384;

struct LinkOptions {
    int port = -1; // none: no link
    std::string keyFile;
    bool authenticate = true;
    double waitSeconds = 30.0;
    bool firstRequest = false; // the frames wait for the tool's first request
};

// The tool's end of the probe: the tool link to 127.0.0.1:port and the MechEditor channel on it,
// with the service that applies its requests to the probe's car.
class EditorLink {
public:
    explicit EditorLink(carrig::CarRig& rig) : rig(rig), service(rig.pool()) {}
    ~EditorLink()
    {
        if (channel != nullptr)
            channel->close();
        if (core != nullptr)
            core->stop();
        channel.reset();
        core.reset();
    }

    // 0 once the tool is connected and proved the key; otherwise a message has been printed.
    int connect(const LinkOptions& options)
    {
        DnetLinkOptions link;
        link.authenticate = options.authenticate;
        if (options.authenticate) {
            char defaultPath[512];
            std::string keyPath = options.keyFile;
            if (keyPath.empty() && dnetDefaultKeyPath(defaultPath, sizeof defaultPath) == QE_OK)
                keyPath = defaultPath;
            const QEerrno err = dnetLoadKey(keyPath.c_str(), false, link.key);
            if (err != QE_OK) {
                std::fprintf(stderr, "car_probe: the link key %s is not usable (%d)\n", keyPath.c_str(), int(err));
                return 1;
            }
        }
        core = std::make_unique<DnetCore>(rig.pool(), kLinkHandlers, kLinkEndpoints, kLinkBufferBytes,
                                          kLinkBufferBytes);
        core->setOptions(link);
        dnetForgetKey(link.key);
        channel = std::make_unique<QeMechEditorLink>(*rig.pool());
        if (channel->open(core.get()) != QE_OK || core->start("127.0.0.1", uint32_t(options.port)) != QE_OK) {
            std::fprintf(stderr, "car_probe: the tool link to port %d cannot start\n", options.port);
            return 1;
        }
        const auto until = Clock::now() + std::chrono::duration<double>(options.waitSeconds);
        while (core->getState() != DNET_CONNECTED && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (core->getState() != DNET_CONNECTED) {
            std::fprintf(stderr, "car_probe: no tool on port %d within %g s\n", options.port, options.waitSeconds);
            return 1;
        }
        start = Clock::now();
        return 0;
    }

    bool toolConnected() const { return core->getState() == DNET_CONNECTED; }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    // Before a frame: what arrived, applied to *car (which a changed handling table replaces; null
    // when the new car was refused).
    void serve(QeCar** car)
    {
        channel->poll(seconds());
        target = car;
        service.service(*channel, *car, &rebuild, this, rig.materials());
    }

    // Serves what the tool sends until it has had an answer to a request: false when the tool
    // left or `waitSeconds` passed first (or the rebuilt car was refused). The frames' clock
    // starts again after it.
    bool serveFirstRequest(QeCar** car, double waitSeconds)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(waitSeconds);
        while (channel->requestsAnswered() == 0 && toolConnected() && Clock::now() < until) {
            serve(car);
            if (*car == nullptr)
                return false;
            if (channel->requestsAnswered() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        start = Clock::now();
        return channel->requestsAnswered() > 0;
    }

    // Frames run at real time: frame n is not stepped before n * dt seconds.
    void waitForFrame(int frame, float dt) const
    {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(double(frame) * double(dt)));
    }

    int32_t selectedKind() const { return service.selectedDamageKind(); }
    uint32_t rebuilds() const { return service.rebuildCount(); }

private:
    using Clock = std::chrono::steady_clock;

    static QEerrno rebuild(void* self, const QeCarHandling& handling)
    {
        EditorLink& e = *static_cast<EditorLink*>(self);
        QEerrno err = QE_OK;
        QeCar* rebuilt = e.rig.rebuildCar(*e.target, handling, &err);
        *e.target = rebuilt;
        if (rebuilt == nullptr)
            std::fprintf(stderr, "car_probe: the editor's handling was refused (%d); the car is gone\n", int(err));
        return err;
    }

    carrig::CarRig& rig;
    QeMechEditorService service;
    std::unique_ptr<DnetCore> core;
    std::unique_ptr<QeMechEditorLink> channel;
    QeCar** target = nullptr;
    Clock::time_point start{};
};

// The crash scene, on flat asphalt with a wall: from rest at the start, full throttle for 4 s;
// then set 8 m before the wall at 60 km/h with the controls let go for 2 s; then back at the
// start at rest, and full throttle for 4 s again.
constexpr double kLeastLatticeSpacing = 0.05; // m: finer lattices only grow back to 400 nodes
constexpr float kCrashStartZ = -60.0f;
constexpr float kCrashSpeed = 60.0f / 3.6f;
constexpr float kCrashGap = 8.0f;
constexpr float kCrashNose = 2.0f; // the box car's half length
constexpr double kCrashFirstAccel = 1.0, kCrashHit = 5.0, kCrashBack = 7.0, kCrashSecondAccel = 8.0, kCrashEnd = 12.0;

// Frames end at whole 60ths of a second: the frame ending at `at` seconds.
bool frameEndsAt(int frame, double at)
{
    return frame == int(at * 60.0 + 0.5);
}

void placeCar(QeCar& car, float y, float z, float speed)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = QeVector4{0.0f, y, z, 1.0f};
    car.setWorldMatrix(m);
    if (QePhysicsBody* body = car.chassis())
        body->setLinearVelocity(QeVector4{0.0f, 0.0f, speed, 0.0f});
}

// The scene's controls and placements for the frame after `frame`.
void runCrashScene(QeCar& car, int frame, float drop)
{
    const float throttle = (frame >= int(kCrashFirstAccel * 60.0 + 0.5) && frame < int(kCrashHit * 60.0 + 0.5)) ||
                                   frame >= int(kCrashSecondAccel * 60.0 + 0.5)
                               ? 1.0f
                               : 0.0f;
    car.setControl(QE_CAR_CONTROL_THROTTLE, throttle);
    car.setControl(QE_CAR_CONTROL_STEERING, 0.0f);
    car.setControl(QE_CAR_CONTROL_BRAKE, 0.0f);
    if (frameEndsAt(frame, kCrashHit))
        placeCar(car, car.body().matrix.row[3].y, carrig::kWallFaceZ - kCrashGap - kCrashNose, kCrashSpeed);
    else if (frameEndsAt(frame, kCrashBack)) {
        // As at the first start, but for the damage: the engine at idle, out of gear.
        car.reset(true);
        car.transmission().gear = QE_CAR_GEAR_NEUTRAL;
        placeCar(car, drop, kCrashStartZ, 0.0f);
    }
}

constexpr float kBrakeSceneSpeed = 100.0f / 3.6f;
constexpr float kCircleSceneSpeed = 60.0f / 3.6f;
constexpr float kCircleSteer = 0.1f;
constexpr float kCircleThrottlePerSpeed = 0.5f; // throttle per m/s below the circle's speed
constexpr float kHoldDistanceUp = 20.0f;        // m up the slope from its foot
constexpr int32_t kBrakeOnlyMode = 3;           // automatic gears and clutch

// The car at `speed` along its nose, its wheels rolling with it.
void launchCar(QeCar& car, float speed)
{
    const QeMatrix4& m = car.body().matrix;
    if (QePhysicsBody* body = car.chassis())
        body->setLinearVelocity(qeVec4Scale(m.row[2], speed));
    for (uint32_t i = 0; i < car.wheelCount(); ++i)
        car.wheel(i).spin = speed / car.wheel(i).radius;
}

// The hold scene's start: on the slope, nose up, just above it.
void placeOnSlope(QeCar& car, float drop)
{
    const float angle = std::atan(carrig::kRampRise);
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[1] = QeVector4{0.0f, std::cos(angle), -std::sin(angle), 0.0f};
    m.row[2] = QeVector4{0.0f, std::sin(angle), std::cos(angle), 0.0f};
    const float z = carrig::kRampFootZ + kHoldDistanceUp;
    m.row[3] = QeVector4{0.0f, kHoldDistanceUp * carrig::kRampRise + drop, z, 1.0f};
    car.setWorldMatrix(m);
}

// The controls of a scene that sets its own for the frame at `time` (T0 = `from`).
void runScene(Scene scene, QeCar& car, float time, float from, float steer, bool firstFrameFrom)
{
    const bool on = time >= from;
    float throttle = 0.0f, brake = 0.0f, steering = 0.0f;
    switch (scene) {
    case Scene::Accel:
    case Scene::Grass:
        throttle = on ? 1.0f : 0.0f;
        break;
    case Scene::Brake:
        if (firstFrameFrom)
            launchCar(car, kBrakeSceneSpeed);
        brake = on ? 1.0f : 0.0f;
        break;
    case Scene::Circle:
        if (firstFrameFrom)
            launchCar(car, kCircleSceneSpeed);
        if (on) {
            steering = steer != 0.0f ? steer : kCircleSteer;
            throttle = std::fmin(std::fmax((kCircleSceneSpeed - car.speed()) * kCircleThrottlePerSpeed, 0.0f), 1.0f);
        }
        break;
    case Scene::Hold:
        brake = 1.0f;
        break;
    case Scene::Controls:
    case Scene::Crash:
        return;
    }
    car.setControl(QE_CAR_CONTROL_THROTTLE, throttle);
    car.setControl(QE_CAR_CONTROL_BRAKE, brake);
    car.setControl(QE_CAR_CONTROL_STEERING, steering);
}

// How far the body is bent at its front and rear half (m, the farthest node from its rest).
void bends(const QeCarLattice& lattice, float* front, float* rear)
{
    *front = *rear = 0.0f;
    float middle = 0.0f;
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n)
        middle += lattice.restPosition(n).z / float(lattice.nodeCount());
    for (uint32_t n = 0; n < lattice.nodeCount(); ++n) {
        const float bend = qeVec3Length(qeVec4Subtract(lattice.position(n), lattice.restPosition(n)));
        float& half = lattice.restPosition(n).z >= middle ? *front : *rear;
        half = std::fmax(half, bend);
    }
}

void printRow(float time, const QeCar& vehicle, int32_t kind, uint32_t rebuilds, bool withLattice)
{
    const QeCarBody& b = vehicle.body();
    const QeCarDamage& damage = vehicle.damageModel();
    std::printf("%.4f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.5f,%.5f,%.5f,%.5f,%.4f,%d,%s,%d,%.4f,"
                "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%u",
                time, b.matrix.row[3].x, b.matrix.row[3].y, b.matrix.row[3].z, b.linearVelocity.x,
                b.linearVelocity.y, b.linearVelocity.z, b.angularVelocity.x, b.angularVelocity.y, b.angularVelocity.z,
                vehicle.wheel(0).spin, vehicle.wheel(1).spin, vehicle.wheel(2).spin, vehicle.wheel(3).spin,
                vehicle.engineSpeed(), vehicle.transmission().gear,
                vehicle.wheel(0).surface != nullptr ? vehicle.wheel(0).surface->name : "air", int(kind),
                damage.levelOfKind(kind), damage.levels[QE_DAMAGE_DRIVE_SHAFT], damage.levels[QE_DAMAGE_TURBO],
                damage.levels[QE_DAMAGE_RADIATOR], damage.levels[QE_DAMAGE_ENGINE], damage.levels[QE_DAMAGE_EXHAUST],
                damage.levels[QE_DAMAGE_GEARBOX], rebuilds);
    if (!withLattice) {
        std::printf("\n");
        return;
    }
    float front = 0.0f, rear = 0.0f;
    bends(vehicle.lattice(), &front, &rear);
    const QeCarWheel& fl = vehicle.wheel(QE_CAR_WHEEL_FRONT_LEFT);
    const QeCarWheel& fr = vehicle.wheel(QE_CAR_WHEEL_FRONT_RIGHT);
    uint32_t cracked = 0, smashed = 0;
    for (uint32_t i = 0; i < vehicle.parts().windowCount(); ++i) {
        cracked += vehicle.parts().window(i).state == QE_CAR_WINDOW_CRACKED ? 1u : 0u;
        smashed += vehicle.parts().window(i).state == QE_CAR_WINDOW_SMASHED ? 1u : 0u;
    }
    std::printf(",%.4f,%.4f,%u,%.5f,%.5f,%.5f,%.5f,%.4f,%.4f,%u,%u", front, rear, vehicle.parts().detachedCount(),
                fl.mountToe, fr.mountToe, fl.mountCamber, fr.mountCamber,
                damage.levels[uint32_t(QE_DAMAGE_WHEEL_FIRST) + QE_CAR_WHEEL_FRONT_LEFT],
                damage.levels[uint32_t(QE_DAMAGE_WHEEL_FIRST) + QE_CAR_WHEEL_FRONT_RIGHT], cracked, smashed);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string car = argv[1];
    carrig::Ground ground;
    Scene scene = Scene::Controls;
    if (!parseScene(argv[2], &ground, &scene))
        return usage();
    const bool crash = scene == Scene::Crash;
    double seconds = crash ? kCrashEnd : 3.0, drop = 1.0, throttle = 0.0, steer = 0.0, brake = 0.0, from = 1.0;
    int workers = 2;
    double latticeSpacing = 0.0;
    std::string data = QE_CAR_PROBE_DATA;
    std::string handlingSet = car;
    LinkOptions linkOptions;
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--no-auth" || option == "--first-request") {
            if (option == "--no-auth")
                linkOptions.authenticate = false;
            else
                linkOptions.firstRequest = true;
            --i; // a flag without a value
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[i + 1];
        if (option == "--seconds")
            seconds = std::atof(value);
        else if (option == "--workers")
            workers = std::atoi(value);
        else if (option == "--drop")
            drop = std::atof(value);
        else if (option == "--throttle")
            throttle = std::atof(value);
        else if (option == "--steer")
            steer = std::atof(value);
        else if (option == "--brake")
            brake = std::atof(value);
        else if (option == "--from")
            from = std::atof(value);
        else if (option == "--data")
            data = value;
        else if (option == "--handling")
            handlingSet = value;
        else if (option == "--link")
            linkOptions.port = std::atoi(value);
        else if (option == "--key")
            linkOptions.keyFile = value;
        else if (option == "--wait")
            linkOptions.waitSeconds = std::atof(value);
        else if (option == "--lattice")
            latticeSpacing = std::atof(value);
        else
            return usage();
    }
    const bool linked = linkOptions.port >= 0;
    if (workers < 0 || workers > 8 || !(seconds >= 0.0 && seconds <= 600.0) ||
        (linked && (linkOptions.port == 0 || linkOptions.port > 0xFFFF)) ||
        !(linkOptions.waitSeconds >= 0.0 && linkOptions.waitSeconds <= 600.0) ||
        !(latticeSpacing == 0.0 || (latticeSpacing >= kLeastLatticeSpacing && latticeSpacing <= 10.0)))
        return usage();
    const std::vector<uint8_t> materials = carrig::readFile(data + "/physics/materials.xml");
    // A set's name stays inside the car's folder.
    if (handlingSet.empty() || handlingSet.find_first_of("/\\") != std::string::npos || handlingSet[0] == '.')
        return usage();
    carrig::CarFiles files{carrig::readFile(data + "/cars/" + car + "/" + handlingSet + ".ctf"),
                           carrig::readFile(data + "/cars/" + car + "/" + car + ".qed"), {}, 0.0f, {}};
    // The damage files a car may ask for: its own and the standard one.
    for (const std::string& name : {car, std::string("standard")}) {
        const std::string folder = name == "standard" ? "/cars/" : "/cars/" + name + "/";
        std::vector<uint8_t> document = carrig::readFile(data + folder + name + ".hdm");
        if (!document.empty())
            files.damageDocuments["cars/" + name + ".hdm"] = std::move(document);
    }
    files.latticeSpacing = float(latticeSpacing);
    if (materials.empty() || files.handling.empty() || files.description.empty()) {
        std::fprintf(stderr, "car_probe: cannot read the car \"%s\" or the materials under %s\n", car.c_str(),
                     data.c_str());
        return 1;
    }
    carrig::CarRig rig(std::string(materials.begin(), materials.end()), ground, uint32_t(workers));
    if (!rig.isValid()) {
        std::fprintf(stderr, "car_probe: the physics world could not be made\n");
        return 1;
    }
    QEerrno err = QE_OK;
    QeCar* vehicle =
        rig.addCar(files, QeVector4{0.0f, float(drop), crash ? kCrashStartZ : 0.0f, 1.0f}, &err);
    if (vehicle == nullptr) {
        std::fprintf(stderr, "car_probe: the car \"%s\" was refused (%d)\n", car.c_str(), int(err));
        return 1;
    }
    // The brake pedal only brakes: in the created mode it reverses a stopped car.
    if (scene == Scene::Brake || scene == Scene::Hold)
        vehicle->transmission().setMode(kBrakeOnlyMode);
    if (scene == Scene::Hold)
        placeOnSlope(*vehicle, 0.3f);
    std::unique_ptr<EditorLink> editor;
    if (linked) {
        editor = std::make_unique<EditorLink>(rig);
        if (editor->connect(linkOptions) != 0)
            return 1;
        if (linkOptions.firstRequest && !editor->serveFirstRequest(&vehicle, linkOptions.waitSeconds)) {
            std::fprintf(stderr, "car_probe: the tool's first request was not served within %g s\n",
                         linkOptions.waitSeconds);
            return 1;
        }
    }
    const float dt = 1.0f / 60.0f;
    const int frames = int(seconds * 60.0 + 0.5);
    // Linked, the frames go on while the tool stays, for at most the wait beyond T.
    const int lastFrame = linked ? frames + int(linkOptions.waitSeconds * 60.0 + 0.5) : frames;
    std::printf("time,x,y,z,vx,vy,vz,wx,wy,wz,spin_rl,spin_rr,spin_fl,spin_fr,engine,gear,surface,damage_kind,"
                "damage_level,damage_drive_shaft,damage_turbo,damage_radiator,damage_engine,damage_exhaust,"
                "damage_gearbox,rebuilds%s\n",
                latticeSpacing > 0.0 ? ",bend_front,bend_rear,parts_off,toe_fl,toe_fr,camber_fl,camber_fr,"
                                       "damage_wheel_fl,damage_wheel_fr,windows_cracked,windows_smashed"
                                     : "");
    for (int frame = 1; frame <= lastFrame; ++frame) {
        if (editor != nullptr) {
            if (frame > frames && !editor->toolConnected())
                break;
            editor->waitForFrame(frame, dt);
            editor->serve(&vehicle);
            if (vehicle == nullptr)
                return 1;
        }
        const float time = float(frame) * dt;
        if (crash) {
            runCrashScene(*vehicle, frame - 1, float(drop));
        } else if (scene != Scene::Controls) {
            runScene(scene, *vehicle, time, float(from), float(steer), frame == int(from * 60.0 + 0.5));
        } else if (time >= from) {
            vehicle->setControl(QE_CAR_CONTROL_THROTTLE, float(throttle));
            vehicle->setControl(QE_CAR_CONTROL_STEERING, float(steer));
            vehicle->setControl(QE_CAR_CONTROL_BRAKE, float(brake));
        }
        rig.step(dt);
        printRow(time, *vehicle, editor != nullptr ? editor->selectedKind() : 0,
                 editor != nullptr ? editor->rebuilds() : 0, latticeSpacing > 0.0);
    }
    std::fflush(stdout);
    return 0;
}
