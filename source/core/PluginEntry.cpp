/*
 * Hands the JUCE wrapper a new processor, which the wrapper then owns.
 */
#include "core/LumisolaProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumisolaProcessor();
}
