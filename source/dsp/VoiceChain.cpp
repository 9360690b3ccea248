#include "VoiceChain.h"

#include "DoublePair.h"

#include <algorithm>
#include <cmath>

namespace lumisola::dsp
{
namespace
{
/** A knob's value (0..100) as the 0..1 the stages glide on; NaN counts as 0. */
float knobToUnit (float knob) noexcept
{
    const auto unit = knob / (float) ControlRanges::knobMaximum;
    return std::isnan (unit) ? 0.0f : std::clamp (unit, 0.0f, 1.0f);
}

// +120 dBFS: no microphone comes near it, and every square, sum and gain of
// the chain stays far below what a float holds.
constexpr float maxInputMagnitude = 1.0e6f;

// A microphone glitch or a host bug can hand us NaN, infinity or absurd
// values. Treating a non-finite sample as silence and holding a finite one
// inside the range above keeps every filter, envelope and delay of the chain
// finite, so the voice comes back as soon as the input does.
float saneSample (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, -maxInputMagnitude, maxInputMagnitude) : 0.0f;
}
} // namespace

void VoiceChain::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = sampleRateOrFallback (newSampleRate);
    numChannels = std::clamp (newNumChannels, 1, maxChannels);

    controlStep = (float) (1.0 / (sampleRate * controlGlideSeconds));
    talkStep = (float) (1.0 / (sampleRate * talkGlideSeconds));
    bypassStep = (float) (1.0 / (sampleRate * bypassGlideSeconds));

    highPass.setCoefficients (Biquad::highPass (Biquad::design (sampleRate, highPassHz, Biquad::butterworthQ)));

    pitchEngine.setStrength (settings.pitch);
    pitchEngine.setKey (settings.key);
    pitchEngine.setRobot (settings.robot);
    pitchEngine.prepare (sampleRate, numChannels);
    keyDetector.prepare (sampleRate);
    musicKeyDetector.prepare (sampleRate);

    latencySamples = pitchEngine.getLatencySamples();
    for (auto& line : dryDelay)
        line.assign ((size_t) std::max (1, latencySamples), 0.0f);

    shineStage.prepare (sampleRate);
    karaokeEcho.prepare (sampleRate, numChannels);
    hallReverb.prepare (sampleRate, numChannels);
    limiter.prepare (sampleRate);
    meter.prepare (sampleRate);

    reset();
}

void VoiceChain::reset() noexcept
{
    highPassState = {};
    pitchEngine.reset();
    keyDetector.reset();
    musicKeyDetector.reset();

    for (auto& line : dryDelay)
        std::fill (line.begin(), line.end(), 0.0f);
    dryWritePosition = 0;

    shineStage.reset();
    karaokeEcho.reset();
    hallReverb.reset();
    limiter.reset();
    meter.reset();

    talk.target = talkTargetFor (settings.sing);
    bypass.target = bypassTargetFor (settings.bypass);
    snapControlsToTargets();
    shineStage.updatePresence (shine.current);
    presenceCadence = 0;
    deEssCadence = 0;
    firstBlock = true;
    shineDirty = false;
}

void VoiceChain::snapControlsToTargets() noexcept
{
    shine.current = shine.target;
    space.current = space.target;
    echo.current = echo.target;
    talk.current = talk.target;
    bypass.current = bypass.target;
}

void VoiceChain::setParameters (const Params& newSettings) noexcept
{
    settings = newSettings;

    shine.target = knobToUnit (settings.shine);
    space.target = knobToUnit (settings.space);
    echo.target = knobToUnit (settings.echo);
    talk.target = talkTargetFor (settings.sing);
    bypass.target = bypassTargetFor (settings.bypass);

    pitchEngine.setStrength (settings.pitch);
    pitchEngine.setKey (settings.key);
    pitchEngine.setRobot (settings.robot);

    if (firstBlock)
    {
        snapControlsToTargets();
        shineDirty = false;
        shineStage.updatePresence (shine.current);
        shineStage.setDeEssNeutral();
        pitchEngine.reset();
    }
}

bool VoiceChain::glide (Control& control, float step) noexcept
{
    if (control.current == control.target)
        return false;

    if (control.target > control.current)
        control.current = std::min (control.current + step, control.target);
    else
        control.current = std::max (control.current - step, control.target);
    return true;
}

void VoiceChain::process (float* const* channels, int numChannelsGiven, int numSamples) noexcept
{
    process (channels, numChannelsGiven, numSamples, nullptr, 0);
}

void VoiceChain::startKeyDetection() noexcept
{
    keyDetector.startListening();
    musicKeyDetector.startListening();
}

void VoiceChain::cancelKeyDetection() noexcept
{
    keyDetector.reset();
    musicKeyDetector.cancel();
}

VoiceChain::AutoKeyReading VoiceChain::getAutoKey() const noexcept
{
    // The music gives its key within 8 s at the latest (the bench's worst
    // is under 6 s); the progress shown never claims to be complete.
    constexpr double musicSecondsShownAsAll = 8.0;
    constexpr double mostProgressShown = 0.99;
    // Music that has been heard decides, unless it gave no key in its time:
    // then the singer may still give one over the drums.
    const auto musicState = musicKeyDetector.getState();
    if (musicKeyDetector.getMusicSeconds() > 0.0 && musicState != MusicKeyDetector::State::givenUp)
        return { musicState, musicKeyDetector.getResult(), true, std::min (mostProgressShown, musicKeyDetector.getMusicSeconds() / musicSecondsShownAsAll) };
    return { keyDetector.getState(), keyDetector.getResult(), false, std::min (mostProgressShown, keyDetector.getVoicedSeconds() / KeyDetector::requiredVoicedSeconds) };
}

void VoiceChain::process (float* const* channels, int numChannelsGiven, int numSamples, const float* const* music, int numMusicChannels) noexcept
{
    if (channels == nullptr || numChannelsGiven < 1 || numSamples < 1)
        return;

    firstBlock = false;
    // Only the channels prepared for run through the chain; the pitch
    // engine, the dry delay and the effects hold state for no others.
    const auto n = std::min (numChannelsGiven, numChannels);

    // Each sample still passes every step in order, but a short run of
    // samples goes through one stage before any of them reaches the next, so
    // the processor can overlap one sample's work in a stage with the next
    // sample's instead of waiting on each long chain of filters in turn.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - start);
        runInputSide (channels, n, start, length);
        runPitch (channels, n, start, length);
        runMusic (music, numMusicChannels, start, length);
        runShine (channels, n, start, length);
        runSends (n, length);
        runOutput (channels, n, start, length);
    }

    // A host that promised a mono voice and hands over a second channel gets
    // the processed voice on it too, in time with the first, rather than its
    // own input 30 ms early.
    for (int c = n; c < std::min (numChannelsGiven, maxChannels); ++c)
        std::copy (channels[n - 1], channels[n - 1] + numSamples, channels[c]);
}

void VoiceChain::runInputSide (float* const* channels, int n, int start, int length) noexcept
{
    // The high-pass takes each sample as soon as it is safe: its recursion
    // then runs alongside the bookkeeping of the samples after it instead of
    // on its own. Both channels side by side (a mono voice in the left lane,
    // zeros in the right), the states in registers through the chunk.
    auto filter = highPass.startRun (highPassState);
    for (int i = 0; i < length; ++i)
    {
        const auto index = start + i;
        takeInputSample (channels, n, index, i);
        const auto filtered = filter.process (DoublePair { (double) channels[0][index], n == maxChannels ? (double) channels[1][index] : 0.0 });
        for (int c = 0; c < n; ++c)
            channels[c][index] = (float) filtered[c];
    }
    highPass.endRun (filter, highPassState);
}

void VoiceChain::takeInputSample (float* const* channels, int n, int index, int i) noexcept
{
    const auto shineMoved = glide (shine, controlStep);
    glide (space, controlStep);
    glide (echo, controlStep);
    glide (talk, talkStep);
    glide (bypass, bypassStep);
    shineDirty = shineDirty || shineMoved;

    // The presence sections follow a gliding SHINE only every 32 samples; the
    // de-esser and leveller recompute their gains every 8.
    if (++presenceCadence == presenceUpdateInterval)
        presenceCadence = 0;
    if (++deEssCadence == deEssUpdateInterval)
        deEssCadence = 0;
    chunk.renewPresence[i] = presenceCadence == 0 && shineDirty;
    if (chunk.renewPresence[i])
        shineDirty = shineMoved;
    chunk.deEssTick[i] = deEssCadence == 0;
    chunk.shine[i] = shine.current;
    chunk.space[i] = space.current;
    chunk.echo[i] = echo.current;
    chunk.talk[i] = talk.current;
    chunk.bypass[i] = bypass.current;

    float x[maxChannels] {};
    for (int c = 0; c < n; ++c)
    {
        x[c] = saneSample (channels[c][index]);

        if (latencySamples > 0)
        {
            auto& line = dryDelay[c];
            chunk.dry[c][i] = line[(size_t) dryWritePosition];
            line[(size_t) dryWritePosition] = x[c];
        }
        else
        {
            chunk.dry[c][i] = x[c];
        }
    }

    for (int c = 0; c < n; ++c)
        channels[c][index] = x[c];

    if (++dryWritePosition >= latencySamples)
        dryWritePosition = 0;
}

void VoiceChain::runPitch (float* const* channels, int n, int start, int length) noexcept
{
    float* run[maxChannels] {};
    for (int c = 0; c < n; ++c)
        run[c] = channels[c] + start;
    pitchEngine.processBlock (run, n, length, voicedPitches.data());
    for (int i = 0; i < length; ++i)
        keyDetector.feedPitch (voicedPitches[(size_t) i]);
}

void VoiceChain::runMusic (const float* const* music, int numMusicChannels, int start, int length) noexcept
{
    // Only AUTO listens to the music, and only while it listens.
    const auto used = music == nullptr ? 0 : std::min (numMusicChannels, maxChannels);
    if (used < 1 || musicKeyDetector.getState() != MusicKeyDetector::State::listening)
        return;
    for (int i = 0; i < length; ++i)
    {
        auto sum = 0.0f;
        for (int c = 0; c < used; ++c)
            sum += music[c] != nullptr ? music[c][start + i] : 0.0f;
        musicRun[(size_t) i] = sum / (float) used;
    }
    musicKeyDetector.feed (musicRun.data(), length);
}

void VoiceChain::runShine (float* const* channels, int n, int start, int length) noexcept
{
    // SHINE takes the chunk in runs that end where its presence is redesigned.
    for (int begin = 0; begin < length;)
    {
        if (chunk.renewPresence[begin])
            shineStage.updatePresence (chunk.shine[begin]);
        auto end = begin + 1;
        while (end < length && ! chunk.renewPresence[end])
            ++end;

        float* run[maxChannels] {};
        for (int c = 0; c < n; ++c)
            run[c] = channels[c] + start + begin;
        shineStage.processRun (run, n, end - begin, chunk.shine + begin, chunk.deEssTick + begin);
        begin = end;
    }

    for (int c = 0; c < maxChannels; ++c)
    {
        if (c < n)
            std::copy (channels[c] + start, channels[c] + start + length, chunk.voice[c]);
        else
            std::fill (chunk.voice[c], chunk.voice[c] + length, 0.0f);
    }
}

void VoiceChain::runSends (int n, int length) noexcept
{
    // Each effect takes the whole chunk at once; a channel the host left out
    // sends silence. The rows are aligned for the reason Chunk's are.
    alignas (16) float echoIn[maxChannels][chunkLength] {};
    alignas (16) float hallIn[maxChannels][chunkLength] {};
    const float* echoInputs[maxChannels] { echoIn[0], echoIn[1] };
    const float* hallInputs[maxChannels] { hallIn[0], hallIn[1] };
    float* echoOutputs[maxChannels] { chunk.echoOut[0], chunk.echoOut[1] };
    float* hallOutputs[maxChannels] { chunk.hallOut[0], chunk.hallOut[1] };
    float send[chunkLength] {};

    for (int i = 0; i < length; ++i)
        send[i] = chunk.echo[i] * chunk.echo[i] * echoSendGain * (1.0f - chunk.talk[i]);
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < length; ++i)
            echoIn[c][i] = chunk.voice[c][i] * send[i];
    karaokeEcho.processRun (echoInputs, echoOutputs, length, chunk.echo);

    for (int i = 0; i < length; ++i)
        send[i] = chunk.space[i] * chunk.space[i] * hallSendGain * (1.0f - chunk.talk[i]);
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < length; ++i)
            hallIn[c][i] = (chunk.voice[c][i] + chunk.echoOut[c][i]) * send[i];
    hallReverb.processRun (hallInputs, hallOutputs, length, chunk.space);
}

void VoiceChain::runOutput (float* const* channels, int n, int start, int length) noexcept
{
    for (int i = 0; i < length; ++i)
    {
        const auto sing = 1.0f - chunk.talk[i];
        float mix[maxChannels] {}, limited[maxChannels] {};
        for (int c = 0; c < n; ++c)
            mix[c] = chunk.voice[c][i] + chunk.echoOut[c][i] + chunk.hallOut[c][i];
        limiter.limitSample (mix, limited, n);

        // Talking: the plain voice plus the echo and hall still ringing out.
        // Bypassed: the dry voice alone, exactly, once the crossfade is over.
        const auto processed = 1.0f - chunk.bypass[i];
        float output[maxChannels] {};
        for (int c = 0; c < n; ++c)
        {
            const auto voiceOut = (chunk.echoOut[c][i] + chunk.hallOut[c][i] + chunk.dry[c][i]) * chunk.talk[i] + sing * limited[c];
            output[c] = voiceOut * processed + chunk.dry[c][i] * chunk.bypass[i];
            channels[c][start + i] = output[c];
        }

        meter.meterSample (output, n);
    }
}

float VoiceChain::getDeEssReductionDb() const noexcept
{
    return shineStage.getDeEssReductionDb();
}

float VoiceChain::getOutputLevelDb() const noexcept
{
    return meter.getOutputLevelDb();
}

double VoiceChain::getPitchOffsetCents() const noexcept
{
    return pitchEngine.getNeedleCents();
}
} // namespace lumisola::dsp
