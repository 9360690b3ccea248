#pragma once

#include "testvoice/VoiceSynth.h"

#include <vector>

namespace testsupport
{
/** The test voice singing contour at sampleRate with one of its vowels. */
inline std::vector<float> sing (const testvoice::Contour& contour, double sampleRate, int vowel = 0)
{
    testvoice::VoiceSettings settings;
    settings.sampleRate = sampleRate;
    settings.vowel = vowel;
    return testvoice::synthesise (contour, settings);
}
} // namespace testsupport
