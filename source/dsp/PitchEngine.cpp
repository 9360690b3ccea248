#include "PitchEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumisola::dsp
{
void PitchEngine::prepare (double sampleRate, int numChannels)
{
    detector.prepare (sampleRate);
    const auto& sizes = detector.getSizes();

    preparedChannels = std::clamp (numChannels, 1, maxChannels);
    latencySamples = sizes.lookAheadSamples;
    ringMask = sizes.inputRingLength - 1;
    for (auto& ring : inputRings)
        ring.assign ((size_t) sizes.inputRingLength + (size_t) PitchShifter::channelRingSpareSamples, 0.0f);
    shifter.prepare (sizes);
    targetingInterval = sizes.targetingInterval;
    onsetLeadSamples = (int) std::lround (onsetLeadSeconds * sizes.sampleRate);
    periodicOnsetLeadSamples = (int) std::lround (periodicOnsetLeadSeconds * sizes.sampleRate);
    aheadSamples = (int) std::lround (aheadSeconds * sizes.sampleRate);
    secondsPerSample = 1.0 / sizes.sampleRate;
    targeting.prepare (sizes.sampleRate / targetingInterval, strength);
    wet.prepare (sizes.sampleRate);
    targeting.setRobot (robot);

    reset();
}

void PitchEngine::reset() noexcept
{
    for (auto& ring : inputRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCounter = 0;
    samplesToTargetingStep = 0;

    detector.reset();

    shifter.reset();
    targeting.reset (strength);
    wet.reset();
}

int PitchEngine::channelsUsed (int numChannels) const noexcept
{
    return std::min ({ preparedChannels, numChannels, maxChannels });
}

void PitchEngine::processSample (float* const* samples, int numChannels) noexcept
{
    const auto used = channelsUsed (numChannels);
    if (samples == nullptr || used <= 0)
        return;

    auto voice = takeInput (samples, used, sampleCounter);
    detector.conditionRun (&voice, sampleCounter, 1);
    wets[0] = followVoice (voice);
    renderOutput (samples, used, 1);
}

void PitchEngine::processBlock (float* const* channels, int numChannels, int numSamples, double* voicedPitches) noexcept
{
    const auto used = channelsUsed (numChannels);
    if (channels == nullptr || used <= 0)
        return;

    // The detector's filters of a run of samples go first: no step of a
    // sample reads the rings beyond that sample, and the run's input lies
    // within the rings' spare samples, so each sample sees what it would see
    // sample by sample. The grains then render the run's output together.
    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto length = std::min (runLength, numSamples - start);
        float* samples[maxChannels] {};
        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < used; ++c)
                samples[c] = channels[c] + start + i;
            conditionedRun[(size_t) i] = takeInput (samples, used, sampleCounter + i);
        }
        detector.conditionRun (conditionedRun.data(), sampleCounter, length);
        for (int i = 0; i < length; ++i)
        {
            wets[(size_t) i] = followVoice (conditionedRun[(size_t) i]);
            voicedPitches[start + i] = getVoicedPitch();
        }
        for (int c = 0; c < used; ++c)
            samples[c] = channels[c] + start;
        renderOutput (samples, used, length);
    }
}

double PitchEngine::takeInput (const float* const* samples, int used, int64_t n) noexcept
{
    const auto writeIndex = (size_t) (n & ringMask);
    auto voiceSum = 0.0;
    for (int c = 0; c < used; ++c)
    {
        const auto x = *samples[c];
        PitchShifter::writeChannelRing (inputRings[c].data(), writeIndex, (size_t) ringMask + 1, x);
        voiceSum += (double) x;
    }
    return voiceSum / used;
}

double PitchEngine::followVoice (double conditioned) noexcept
{
    detector.analyseSample (conditioned, sampleCounter);
    shifter.analyse (sampleCounter, detector.getPeriodTracker(), detector.getBandRing().data(), detector.getEnvelopeRing().data());

    const auto outputTime = sampleCounter - latencySamples;
    const auto periodicAhead = outputTime >= 0 && shifter.updateLookAhead (outputTime);
    if (samplesToTargetingStep == 0)
        stepTargeting (outputTime, periodicAhead);
    --samplesToTargetingStep;
    wet.moveTowards (targeting.wantsShiftedVoice() && periodicAhead ? 1.0 : 0.0);
    shifter.schedule (outputTime, targeting.getShiftCents(), wet.get());

    ++sampleCounter;
    return wet.get();
}

void PitchEngine::renderOutput (float* const* samples, int used, int length) noexcept
{
    const float* rings[maxChannels] = { inputRings[0].data(), inputRings[1].data() };
    shifter.renderRun (sampleCounter - length - latencySamples, length, wets.data(), rings, samples, used);
}

void PitchEngine::stepTargeting (int64_t outputTime, bool periodicAhead) noexcept
{
    targeting.followStrength (strength);
    auto& estimates = detector.getEstimates();
    // Each estimate is taken at the step nearest its time stamp, so on
    // average it arrives neither early nor late.
    // Steps fall on every targetingInterval-th sample from the first.
    const auto dueBy = outputTime + targetingInterval / 2;
    const auto step = sampleCounter / targetingInterval;
    if (! targeting.isVoiced())
        takeOnsetEarly (dueBy, step, periodicAhead ? periodicOnsetLeadSamples : onsetLeadSamples);
    while (! estimates.isEmpty() && estimates.front().timeStamp <= dueBy)
        takeEstimate (estimates.pop(), step);
    targeting.setVoiceAhead (targeting.usesVoiceAhead() ? voiceAhead (dueBy) : NoteTargeting::VoiceAhead {});
    targeting.advance (key, wet.get());

    samplesToTargetingStep = targetingInterval;
}

namespace
{
/** The least-squares slope of y over x, or 0 when the x do not spread. */
double slopeOf (const double* x, const double* y, size_t count) noexcept
{
    auto meanX = 0.0, meanY = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= (double) count;
    meanY /= (double) count;
    auto covariance = 0.0, spread = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        covariance += (x[i] - meanX) * (y[i] - meanY);
        spread += (x[i] - meanX) * (x[i] - meanX);
    }
    return spread > 0.0 ? covariance / spread : 0.0;
}
} // namespace

NoteTargeting::VoiceAhead PitchEngine::voiceAhead (int64_t dueBy) const noexcept
{
    // The voiced estimates the output reaches within the next few
    // milliseconds, their median (one odd reading does not move it) and,
    // when there are enough of them and all are voiced, their range and how
    // fast the voice moves over them (their least-squares slope).
    const auto& estimates = detector.getEstimates();
    std::array<double, maxEstimatesAhead> pitches {};
    std::array<double, maxEstimatesAhead> times {};
    size_t count = 0;
    auto allVoiced = true;
    for (int i = 0; i < estimates.size() && count < pitches.size() && estimates[i].timeStamp <= dueBy + aheadSamples; ++i)
    {
        if (! estimates[i].voiced)
        {
            allVoiced = false;
            continue;
        }
        times[count] = (double) (estimates[i].timeStamp - dueBy) * secondsPerSample;
        pitches[count++] = estimates[i].pitchCents;
    }
    NoteTargeting::VoiceAhead ahead;
    if (count == 0)
        return ahead;
    const auto drift = slopeOf (times.data(), pitches.data(), count);
    std::sort (pitches.begin(), pitches.begin() + (std::ptrdiff_t) count);
    ahead.pitchCents = count % 2 == 1 ? pitches[count / 2] : 0.5 * (pitches[count / 2 - 1] + pitches[count / 2]);
    if (allVoiced && count >= minEstimatesForRange)
    {
        ahead.driftCentsPerSecond = drift;
        ahead.lowestCents = pitches[0];
        ahead.highestCents = pitches[count - 1];
    }
    return ahead;
}

void PitchEngine::takeOnsetEarly (int64_t dueBy, int64_t step, int lead) noexcept
{
    // The first voiced estimate describes the middle of what the detector
    // compared, a few milliseconds after the voice began; taken that much
    // early, the note starts where the voice does, not before. Once the
    // shifter's flags hear the voice repeat at the output, the voice has
    // begun there, and the estimate is taken as soon as it is queued: the
    // syllable's first periods are corrected with the rest.
    auto& estimates = detector.getEstimates();
    for (int i = 0; i < estimates.size() && estimates[i].timeStamp <= dueBy + lead; ++i)
    {
        if (! estimates[i].voiced)
            continue;
        for (int taken = 0; taken <= i; ++taken)
            takeEstimate (estimates.pop(), step);
        return;
    }
}

void PitchEngine::takeEstimate (const EstimateQueue::Estimate& estimate, int64_t step) noexcept
{
    // Grains must not straddle a leap of the voice: the shifter restarts
    // from the marks of the new note.
    if (targeting.takeEstimate (estimate.voiced, estimate.pitchCents, step))
        shifter.stop();
}

void PitchEngine::setStrength (float newStrength) noexcept
{
    strength = std::isnan (newStrength) ? 0.0f : std::clamp (newStrength, 0.0f, maxStrength);
}

void PitchEngine::setKey (int newKey) noexcept
{
    key = std::clamp (newKey, ControlRanges::keyAll, ControlRanges::keyMaximum);
}

void PitchEngine::setRobot (bool shouldBeRobot) noexcept
{
    robot = shouldBeRobot;
    targeting.setRobot (robot);
}

double PitchEngine::getVoicedPitch() const noexcept
{
    return targeting.isVoiced() ? targeting.getCurrentPitch() : std::numeric_limits<double>::quiet_NaN();
}

double PitchEngine::getNeedleCents() const noexcept
{
    return targeting.getNeedleCents();
}

double PitchEngine::getTargetCents() const noexcept
{
    return targeting.getTargetCents();
}
} // namespace lumisola::dsp
