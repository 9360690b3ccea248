#include "ShineStage.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
float ShineStage::onePole (double seconds, double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}

float ShineStage::powerToDb (float power) noexcept
{
    return power > silentPower ? 10.0f * std::log10 (power) : silentDb;
}

void ShineStage::prepare (double sampleRate) noexcept
{
    sampleRate = sampleRateOrFallback (sampleRate);

    presenceDesigns[0] = Biquad::design (sampleRate, presenceHz, presenceQ);
    presenceDesigns[1] = Biquad::design (sampleRate, airHz, airSlopeOneQ);
    presenceDesigns[2] = Biquad::design (sampleRate, boxHz, boxQ);
    deEssDesign = Biquad::design (sampleRate, deEssHz, deEssQ);

    sibilanceBand.filter.setCoefficients (Biquad::bandPass (Biquad::design (sampleRate, sibilanceHz, sibilanceQ)));
    bodyBand.filter.setCoefficients (Biquad::lowPass (Biquad::design (sampleRate, bodyHz, bodyQ)));
    setDeEssNeutral();

    kEnv = onePole (envelopeSeconds, sampleRate);
    kAttack = onePole (deEssAttackSeconds, sampleRate);
    kRelease = onePole (deEssReleaseSeconds, sampleRate);
    kLevel = onePole (levelSeconds, sampleRate);
    kLevelAttack = onePole (levelAttackSeconds, sampleRate);
    kLevelRelease = onePole (levelReleaseSeconds, sampleRate);
    kSlow = onePole (slowSeconds, sampleRate);
}

void ShineStage::reset() noexcept
{
    for (auto& section : presence)
        section.state = {};
    sibilanceBand.state = {};
    bodyBand.state = {};
    deEssBand.state = {};
    setDeEssNeutral();

    envSibilance = 0.0f;
    envBody = 0.0f;
    sibilance = 0.0f;
    reductionDb = 0.0f;

    level = 0.0f;
    levelTargetDb = 0.0f;
    levelFastDb = 0.0f;
    levelSlowDb = 0.0f;
    levelGain = 1.0f;
}

void ShineStage::updatePresence (float shine) noexcept
{
    const auto s = (double) shine;
    presence[0].filter.setCoefficients (Biquad::peaking (presenceDesigns[0], presenceFullShineDb * s));
    presence[1].filter.setCoefficients (Biquad::highShelf (presenceDesigns[1], airFullShineDb * s));
    presence[2].filter.setCoefficients (Biquad::peaking (presenceDesigns[2], boxFullShineDb * s));
}

void ShineStage::setDeEssNeutral() noexcept
{
    deEssBand.filter.setCoefficients (Biquad::peaking (deEssDesign, 0.0));
}

void ShineStage::updateSibilance() noexcept
{
    // Hiss counts once it is loud enough to be heard and not buried under the
    // body of the voice; both ramps are 6 dB wide so the cut fades in rather
    // than switching.
    const auto sibilanceDb = powerToDb (envSibilance);
    const auto bodyDb = powerToDb (envBody);
    const auto loudness = std::clamp ((sibilanceDb - sibilanceFloorDb) / sibilanceRangeDb, 0.0f, 1.0f);
    const auto balance = std::clamp ((sibilanceDb - bodyDb + sibilanceBelowBodyDb) / sibilanceRangeDb, 0.0f, 1.0f);
    sibilance = balance * loudness;
}

void ShineStage::processSample (float* voice, int numChannels, float shine, bool tick) noexcept
{
    float* channels[maxChannels] { voice, voice == nullptr ? nullptr : voice + 1 };
    processRun (channels, voice == nullptr ? 0 : numChannels, 1, &shine, &tick);
}

void ShineStage::processRun (float* const* channels, int numChannels, int length, const float* shine, const bool* ticks) noexcept
{
    const auto n = channels == nullptr ? 0 : std::clamp (numChannels, 0, maxChannels);
    for (int start = 0; start < length; start += runLength)
    {
        float* part[maxChannels] {};
        for (int c = 0; c < n; ++c)
            part[c] = channels[c] + start;
        processShortRun (part, n, std::min (runLength, length - start), shine + start, ticks + start);
    }
}

void ShineStage::processShortRun (float* const* channels, int n, int length, const float* shine, const bool* ticks) noexcept
{
    // The detector listens to the equalised voice, so the hiss the presence
    // boost brings up is the hiss that gets tamed. While SHINE is at 0 the
    // sections rest and the voice passes untouched.
    for (int begin = 0; begin < length;)
    {
        const auto up = shine[begin] > 0.0f;
        auto end = begin + 1;
        while (end < length && (shine[end] > 0.0f) == up)
            ++end;
        if (up)
            equaliseRun (channels, n, begin, end);
        begin = end;
    }

    // The de-ess cut and the leveller, sample by sample.
    auto tamer = deEssBand.startRun();
    for (int i = 0; i < length; ++i)
    {
        float voice[maxChannels] {};
        if (shine[i] > 0.0f)
        {
            followSibilance (hissPeaks[(size_t) i], bodyPeaks[(size_t) i], shine[i], ticks[i]);
            if (ticks[i])
                tamer.coefficients = Biquad::peaking (deEssDesign, -(double) reductionDb);
            const auto tamed = tamer.process (runFrames[(size_t) i]);
            voice[0] = (float) tamed[0];
            voice[1] = (float) tamed[1];
        }
        else
        {
            reductionDb = 0.0f;
            for (int c = 0; c < n; ++c)
                voice[c] = channels[c][i];
        }

        levelVoice (voice, n, shine[i], ticks[i]);
        for (int c = 0; c < n; ++c)
            channels[c][i] = voice[c];
    }
    deEssBand.endRun (tamer);
}

void ShineStage::equaliseRun (const float* const* channels, int n, int begin, int end) noexcept
{
    // A mono voice takes the left lane; the right lane carries zeros, which
    // leave every state at zero and add nothing to the peaks.
    auto* frames = runFrames.data() + begin;
    auto* hissPeak = hissPeaks.data() + begin;
    auto* bodyPeak = bodyPeaks.data() + begin;
    const auto length = end - begin;
    for (int i = 0; i < length; ++i)
        frames[i] = DoublePair { n > 0 ? (double) channels[0][begin + i] : 0.0, n == maxChannels ? (double) channels[1][begin + i] : 0.0 };

    // The sections run skewed: in one step the 3 kHz peak takes frame i, the
    // air shelf frame i - 1, the 300 Hz dip frame i - 2 and the two detection
    // bands frame i - 3. Each frame still passes the sections in order with
    // the same arithmetic, but within a step no section waits on another, so
    // the processor runs their recursions side by side.
    auto boost = presence[0].startRun();
    auto air = presence[1].startRun();
    auto dip = presence[2].startRun();
    auto hiss = sibilanceBand.startRun();
    auto body = bodyBand.startRun();
    const auto square = [] (double value) { return (float) value * (float) value; };

    for (int step = 0; step < length + detectionDelay; ++step)
    {
        if (const auto i = step - detectionDelay; i >= 0)
        {
            const auto s = hiss.process (frames[i]);
            const auto b = body.process (frames[i]);
            hissPeak[i] = std::max (std::max (0.0f, square (s[0])), square (s[1]));
            bodyPeak[i] = std::max (std::max (0.0f, square (b[0])), square (b[1]));
        }
        if (const auto i = step - 2; i >= 0 && i < length)
            frames[i] = dip.process (frames[i]);
        if (const auto i = step - 1; i >= 0 && i < length)
            frames[i] = air.process (frames[i]);
        if (step < length)
            frames[step] = boost.process (frames[step]);
    }

    presence[0].endRun (boost);
    presence[1].endRun (air);
    presence[2].endRun (dip);
    sibilanceBand.endRun (hiss);
    bodyBand.endRun (body);
}

void ShineStage::followSibilance (float peakSibilance, float peakBody, float shine, bool tick) noexcept
{
    envSibilance = follow (envSibilance, trackablePower (peakSibilance), kEnv);
    envBody = follow (envBody, trackablePower (peakBody), kEnv);
    if (tick)
        updateSibilance();

    const auto targetDb = deEssFullShineDb * shine * sibilance;
    reductionDb = follow (reductionDb, targetDb, targetDb > reductionDb ? kAttack : kRelease);
}

void ShineStage::levelVoice (float* voice, int n, float shine, bool tick) noexcept
{
    // The target asks for twice the reduction a steady voice ends up with:
    // the gain takes the fast follower in full but gives half of the slow one
    // back, so a sudden rise is held down hard while a steady voice settles
    // at ratio 1 + S.
    if (tick)
        levelTargetDb = levelTargetPerDbOver * shine * std::max (powerToDb (level) - levelThresholdDb, 0.0f);

    levelFastDb = follow (levelFastDb, levelTargetDb, levelTargetDb > levelFastDb ? kLevelAttack : kLevelRelease);
    if (levelFastDb < followerFlushDb)
        levelFastDb = 0.0f;

    levelSlowDb = follow (levelSlowDb, levelFastDb, kSlow);
    if (levelSlowDb < followerFlushDb)
        levelSlowDb = 0.0f;

    if (shine > 0.0f)
    {
        // Fading the depth in over the first tenth of the knob keeps the
        // step from the untouched voice at S = 0 inaudible.
        if (tick)
        {
            const auto depth = std::min (levelFadeInPerShine * shine, 1.0f);
            levelGain = std::pow (10.0f, depth * (0.5f * levelSlowDb - levelFastDb) / 20.0f);
        }

        for (int c = 0; c < n; ++c)
            voice[c] *= levelGain;
    }
    else
    {
        levelGain = 1.0f;
    }

    auto peak = 0.0f;
    for (int c = 0; c < n; ++c)
        peak = std::max (peak, voice[c] * voice[c]);

    level = follow (level, trackablePower (peak), kLevel);
    if (level < levelFlushPower)
        level = 0.0f;
}
} // namespace lumisola::dsp
