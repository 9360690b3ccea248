/*
 * Publishes the plug-in variants to LV2 hosts through the C descriptor table. lv2_descriptor hands
 * out one descriptor per variant, and each descriptor's instantiate is fixed at compile time to
 * that variant's channel counts. The other callbacks turn the handle back into the LumisolaLv2
 * object that instantiate created.
 */
#include "lv2/LumisolaLv2.h"
#include "lv2/Lv2Ports.h"

#include <lv2/core/lv2.h>

#include <cmath>
#include <new>

namespace
{
using lumisola::lv2::LumisolaLv2;

LumisolaLv2* instanceOf (LV2_Handle handle) noexcept
{
    return static_cast<LumisolaLv2*> (handle);
}

template <int numChannels, int numMusicChannels>
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    // A host that names no usable rate gets no instance rather than a voice
    // tuned to a rate it does not run at.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return nullptr;
    // Allocation failures in the constructor become a null handle, so no exception passes through
    // the C interface.
    try
    {
        return new LumisolaLv2 (sampleRate, numChannels, numMusicChannels);
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    instanceOf (handle)->connectPort (port, data);
}

void activate (LV2_Handle handle)
{
    instanceOf (handle)->activate();
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    instanceOf (handle)->run (numSamples);
}

void cleanup (LV2_Handle handle)
{
    delete instanceOf (handle);
}

const void* extensionData (const char*)
{
    return nullptr;
}

template <size_t index>
constexpr LV2_Descriptor descriptorFor()
{
    constexpr auto variant = lumisola::lv2::variants[index];
    // The sixth field, deactivate, is left null. The order of the fields follows LV2_Descriptor.
    return { variant.uri, instantiate<variant.numChannels, variant.numMusicChannels>, connectPort, activate, run, nullptr, cleanup, extensionData };
}

constexpr LV2_Descriptor descriptors[] { descriptorFor<0>(), descriptorFor<1>(), descriptorFor<2>() };
// Fails the build if a variant is added without a matching descriptor.
static_assert (std::size (descriptors) == lumisola::lv2::variants.size(), "a descriptor for every variant");
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts ask for indices 0, 1, 2 and so on until they get nullptr, so index 3 ends the list.
    return index < std::size (descriptors) ? &descriptors[index] : nullptr;
}
