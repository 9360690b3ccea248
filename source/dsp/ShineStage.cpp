#include "dsp/ShineStage.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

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

    presenceDesigns[0] = StereoBiquad::makeDesign (sampleRate, presenceHz, presenceQ);
    presenceDesigns[1] = StereoBiquad::makeDesign (sampleRate, airHz, airSlopeOneQ);
    presenceDesigns[2] = StereoBiquad::makeDesign (sampleRate, boxHz, boxQ);
    deEssDesign = StereoBiquad::makeDesign (sampleRate, deEssHz, deEssQ);

    sibilanceBand.setCoefficients (StereoBiquad::makeBandPass (StereoBiquad::makeDesign (sampleRate, sibilanceHz, sibilanceQ)));
    bodyBand.setCoefficients (StereoBiquad::makeLowPass (StereoBiquad::makeDesign (sampleRate, bodyHz, bodyQ)));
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
        section.reset();
    sibilanceBand.reset();
    bodyBand.reset();
    deEssBand.reset();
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
    presence[0].setCoefficients (StereoBiquad::makePeaking (presenceDesigns[0], presenceFullShineDb * s));
    presence[1].setCoefficients (StereoBiquad::makeHighShelf (presenceDesigns[1], airFullShineDb * s));
    presence[2].setCoefficients (StereoBiquad::makePeaking (presenceDesigns[2], boxFullShineDb * s));
}

void ShineStage::setDeEssNeutral() noexcept
{
    deEssBand.setCoefficients (StereoBiquad::makePeaking (deEssDesign, 0.0));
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
    const auto n = voice == nullptr ? 0 : std::clamp (numChannels, 0, maxChannels);

    if (shine > 0.0f)
    {
        if (n == maxChannels)
            shineStereo (voice, shine, tick);
        else
            shineChannels (voice, n, shine, tick);
    }
    else
    {
        reductionDb = 0.0f;
    }

    levelVoice (voice, n, shine, tick);
}

void ShineStage::shineChannels (float* voice, int n, float shine, bool tick) noexcept
{
    // The detector listens to the equalised voice, so the hiss the
    // presence boost brings up is the hiss that gets tamed.
    for (auto& section : presence)
        for (int c = 0; c < n; ++c)
            voice[c] = section.processSample (voice[c], c);

    auto peakSibilance = 0.0f;
    auto peakBody = 0.0f;
    for (int c = 0; c < n; ++c)
    {
        const auto s = sibilanceBand.processSample (voice[c], c);
        const auto b = bodyBand.processSample (voice[c], c);
        peakSibilance = std::max (peakSibilance, s * s);
        peakBody = std::max (peakBody, b * b);
    }
    followSibilance (peakSibilance, peakBody, shine, tick);

    for (int c = 0; c < n; ++c)
        voice[c] = deEssBand.processSample (voice[c], c);
}

void ShineStage::shineStereo (float* voice, float shine, bool tick) noexcept
{
    // The same steps as shineChannels with both channels side by side: the
    // frame passes from section to section in registers.
    auto frame = DoublePair { (double) voice[0], (double) voice[1] };
    for (auto& section : presence)
        frame = section.processStereo (frame);

    const auto s = sibilanceBand.processStereo (frame);
    const auto b = bodyBand.processStereo (frame);
    const auto square = [] (double value) { return (float) value * (float) value; };
    const auto peakSibilance = std::max (std::max (0.0f, square (s[0])), square (s[1]));
    const auto peakBody = std::max (std::max (0.0f, square (b[0])), square (b[1]));
    followSibilance (peakSibilance, peakBody, shine, tick);

    storeAsFloats (voice, deEssBand.processStereo (frame));
}

void ShineStage::followSibilance (float peakSibilance, float peakBody, float shine, bool tick) noexcept
{
    envSibilance = follow (envSibilance, trackablePower (peakSibilance), kEnv);
    envBody = follow (envBody, trackablePower (peakBody), kEnv);
    if (tick)
        updateSibilance();

    const auto targetDb = deEssFullShineDb * shine * sibilance;
    reductionDb = follow (reductionDb, targetDb, targetDb > reductionDb ? kAttack : kRelease);

    if (tick)
        deEssBand.setCoefficients (StereoBiquad::makePeaking (deEssDesign, -(double) reductionDb));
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
