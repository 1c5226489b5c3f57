#include "renderer/scene/resources/QeRnMaterialResources.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

namespace qevo {

namespace {

class MaterialTypeFactory final : public QeRnResourceFactory {
public:
    explicit MaterialTypeFactory(const QeRnMaterialEnvironment& env) : env(env) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnMaterialTypeResource* type = nullptr;
        return qeRnLoadMaterialType(env, context, &type) == QE_OK ? type : nullptr;
    }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "TY"; }

private:
    const QeRnMaterialEnvironment& env;
};

class MaterialFactory final : public QeRnResourceFactory {
public:
    explicit MaterialFactory(const QeRnMaterialEnvironment& env) : env(env) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnMaterialResource* material = nullptr;
        return qeRnLoadMaterial(env, context, &material) == QE_OK ? material : nullptr;
    }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "MT"; }

private:
    const QeRnMaterialEnvironment& env;
};

class MeshGroupFactory final : public QeRnResourceFactory {
public:
    explicit MeshGroupFactory(const QeRnMaterialEnvironment& env) : env(env) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnMeshGroupResource* group = nullptr;
        return qeRnLoadMeshGroup(env, context, &group) == QE_OK ? group : nullptr;
    }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "MH"; }

private:
    const QeRnMaterialEnvironment& env;
};

class ModelLodFactory final : public QeRnResourceFactory {
public:
    explicit ModelLodFactory(const QeRnMaterialEnvironment& env) : env(env) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnModelLodResource* lod = nullptr;
        return qeRnLoadModelLod(env, context, &lod) == QE_OK ? lod : nullptr;
    }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "ML"; }

private:
    const QeRnMaterialEnvironment& env;
};

class ModelFactory final : public QeRnResourceFactory {
public:
    explicit ModelFactory(const QeRnMaterialEnvironment& env) : env(env) {}
    QeRnResource* create(const QeRnCreationContext& context) override
    {
        QeRnModelResource* model = nullptr;
        return qeRnLoadModel(env, context, &model) == QE_OK ? model : nullptr;
    }
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "MD"; }

private:
    const QeRnMaterialEnvironment& env;
};

} // namespace

QeRnMaterialResources::QeRnMaterialResources(QeRnResourceFactories& owner, const QeRnMaterialEnvironment& environment)
    : manager(&owner), env(environment), factories(), createError(QE_OK)
{
    factories[0] = qeNewFromPool<MaterialTypeFactory>(env.objects, env);
    factories[1] = qeNewFromPool<MaterialFactory>(env.objects, env);
    factories[2] = qeNewFromPool<MeshGroupFactory>(env.objects, env);
    factories[3] = qeNewFromPool<ModelLodFactory>(env.objects, env);
    factories[4] = qeNewFromPool<ModelFactory>(env.objects, env);
    for (QeRnResourceFactory* factory : factories) {
        const QEerrno err = factory != nullptr ? manager->registerFactory(factory) : QE_ENOMEM;
        if (err != QE_OK && createError == QE_OK)
            createError = err;
    }
}

QeRnMaterialResources::~QeRnMaterialResources()
{
    for (QeRnResourceFactory*& factory : factories) {
        if (factory != nullptr)
            manager->unregisterFactory(factory);
        qeDeleteFromPool(env.objects, factory);
        factory = nullptr;
    }
}

} // namespace qevo
