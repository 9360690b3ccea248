#include "plugin/LumisolaProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumisolaProcessor();
}
