#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE objects such as the parameter tree expect the message system to exist.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
