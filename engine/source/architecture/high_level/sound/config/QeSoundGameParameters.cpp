// The global game-parameter set.
#include "architecture/high_level/sound/config/QeSoundGameParameters.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

static float clampInto(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

QeSoundGameParameter::QeSoundGameParameter(uint32_t parameterId, float defaultValue, float low, float high)
    : id(parameterId), normalisedValue(0.0f), minimum(low), maximum(high), scale(0.0f), value(0.0f)
{
    // An empty range would divide by zero and turn every value NaN.
    if (maximum != minimum)
        scale = 1.0f / (maximum - minimum);
    else
        qeSoundLog(QE_SOUND_LOG_WARNING, "%s: minimum equals maximum, every value reads as 0", debugName());
    setValue(defaultValue);
}

const char* QeSoundGameParameter::debugName() const
{
    return qeSoundIdText("GameParameter", id);
}

void QeSoundGameParameter::setValue(float newValue)
{
    value = clampInto(newValue, minimum, maximum);
    normalisedValue = (value - minimum) * scale;
}

QeSoundGameParameterSetLocal::QeSoundGameParameterSetLocal(QeIAllocPool& allocator) : pool(&allocator), parameters(allocator) {}

QeSoundGameParameterSetLocal::~QeSoundGameParameterSetLocal()
{
    release();
}

QEerrno QeSoundGameParameterSetLocal::reserve(uint32_t count)
{
    return qeSoundReserve(parameters, count);
}

QEerrno QeSoundGameParameterSetLocal::add(uint32_t id, float defaultValue, float minimum, float maximum)
{
    return qeSoundKeep(pool, parameters, qeNewFromPool<QeSoundGameParameter>(pool, id, defaultValue, minimum, maximum));
}

QeSoundGameParameter* QeSoundGameParameterSetLocal::find(uint32_t id)
{
    for (QeSoundGameParameter* parameter : parameters)
        if (parameter->id == id)
            return parameter;
    return nullptr;
}

QEerrno QeSoundGameParameterSetLocal::setValue(uint32_t parameterId, float value)
{
    QeSoundGameParameter* parameter = find(parameterId);
    if (parameter == nullptr)
        return qeSetErrno(QE_ENOENT);
    parameter->setValue(value);
    return QE_OK;
}

void QeSoundGameParameterSetLocal::release()
{
    for (QeSoundGameParameter* parameter : parameters)
        qeDeleteFromPool(pool, parameter);
    parameters.clear();
}

QeSoundManager* qeSoundMakeGameParameterSet(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundGameParameterSetLocal>(args.general, *args.general);
}

} // namespace qevo
