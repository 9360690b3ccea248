#pragma once

#include "plugin/LumisolaProcessor.h"

/** Reading and setting the processor's parameters as a host does: through the
    parameter objects, in the parameters' own units. */
namespace testsupport
{
inline float valueOf (LumisolaProcessor& processor, const char* id)
{
    return processor.getParameterState().getRawParameterValue (id)->load();
}

inline void setParameter (LumisolaProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace testsupport
