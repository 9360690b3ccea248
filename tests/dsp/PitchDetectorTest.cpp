#include "pitch/PitchDetector.h"
#include "Biquad.h"
#include "support/Signals.h"
#include "testvoice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace lumisola::dsp;

namespace
{
constexpr float toneLevel = 0.4f;

/** An estimate the detector queued and the input sample n whose analysis
    queued it. */
struct Queued
{
    int64_t madeAt = 0;
    EstimateQueue::Estimate estimate;
};
using Estimates = std::vector<Queued>;

/** Runs voice through detector from sample 0 and takes every estimate it
    queues, as the output side would. */
Estimates analyse (PitchDetector& detector, const std::vector<float>& voice)
{
    Estimates estimates;
    auto& queue = detector.getEstimates();
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        while (! queue.isEmpty())
            estimates.push_back ({ (int64_t) n, queue.pop() });
    }
    return estimates;
}

Estimates analyse (double sampleRate, const std::vector<float>& voice)
{
    PitchDetector detector;
    detector.prepare (sampleRate);
    return analyse (detector, voice);
}

/** A sine at firstHz that changes to secondHz at switchSeconds without a
    phase jump. */
std::vector<float> frequencyStep (double sampleRate, double firstHz, double secondHz, double switchSeconds, double totalSeconds)
{
    std::vector<float> out ((size_t) std::lround (totalSeconds * sampleRate));
    const auto switchSample = (size_t) std::lround (switchSeconds * sampleRate);
    auto phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        out[i] = toneLevel * (float) std::sin (phase);
        phase += twoPi * (i < switchSample ? firstHz : secondHz) / sampleRate;
    }
    return out;
}

/** A loud sine at firstHz leaping at leapSample, without a phase jump, to a
    sine at secondHz 40 dB quieter, joined by subharmonicLevel of a sine an
    octave below it. */
std::vector<float> leapToQuieter (double sampleRate, double firstHz, double secondHz, double subharmonicLevel, int64_t leapSample, double totalSeconds)
{
    constexpr double loudLevel = 0.5;
    constexpr double quietLevel = 0.01;
    std::vector<float> out ((size_t) std::lround (totalSeconds * sampleRate));
    auto phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto before = (int64_t) i < leapSample;
        const auto x = before ? std::sin (phase) : quietLevel * (std::sin (phase) + subharmonicLevel * std::sin (0.5 * phase));
        out[i] = (float) (loudLevel * x);
        phase += twoPi * (before ? firstHz : secondHz) / sampleRate;
    }
    return out;
}

/** Whether estimate reads hz within toleranceCents. */
bool reads (const EstimateQueue::Estimate& estimate, double hz, double toleranceCents)
{
    return estimate.voiced && std::abs (estimate.pitchCents - testvoice::hzToCents (hz)) < toleranceCents;
}
} // namespace

TEST (PitchDetector, HearsTheWholeSingingRangeAtEveryRateAndNothingBeyondIt)
{
    // 70 Hz to 1100 Hz is read at every host rate (a rate that is not above
    // 0 is taken as 48 kHz). A tone beyond either end is never taken for
    // itself: whatever is read lies within the periods searched, tauMin to
    // tauMax analysis samples give or take half a sample (the shortest is a
    // whole analysis sample, so at 48 kHz the range reaches 1200 Hz and at
    // 44.1 kHz 1102 Hz).
    struct Case
    {
        double rate, hz;
        bool inRange;
    };
    std::vector<Case> cases { { 44100.0, 1200.0, false }, { 48000.0, 1300.0, false } };
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 0.0 })
    {
        for (const auto hz : { 72.0, 440.0, 880.0, 1080.0 })
            cases.push_back ({ rate, hz, true });
        for (const auto hz : { 55.0, 60.0, 1400.0 })
            cases.push_back ({ rate, hz, false });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate);
        const auto toneRate = c.rate > 0.0 ? c.rate : 48000.0;
        PitchDetector detector;
        detector.prepare (c.rate);
        const auto estimates = analyse (detector, testsupport::sine ((int) (0.5 * toneRate), c.hz, toneRate));
        ASSERT_FALSE (estimates.empty());

        const auto& sizes = detector.getSizes();
        for (const auto& e : estimates)
        {
            if (! e.estimate.voiced)
                continue;
            const auto period = sizes.analysisRate / testvoice::centsToHz (e.estimate.pitchCents);
            ASSERT_GE (period, sizes.tauMin - 0.5) << "made at " << e.madeAt;
            ASSERT_LE (period, sizes.tauMax + 0.5) << "made at " << e.madeAt;
        }
        if (c.inRange)
        {
            const auto& last = estimates.back().estimate;
            ASSERT_TRUE (last.voiced);
            EXPECT_NEAR (last.pitchCents, testvoice::hzToCents (c.hz), 5.0);
        }
        else
        {
            EXPECT_TRUE (std::none_of (estimates.begin(), estimates.end(), [&c] (const Queued& e) { return reads (e.estimate, c.hz, 50.0); }));
        }
    }
}

TEST (PitchDetector, SineReadsWithinACentOnceConfirmed)
{
    struct Case
    {
        double rate, hz;
    };
    for (const auto& c : { Case { 48000.0, 440.0 }, Case { 44100.0, 440.0 }, Case { 48000.0, 110.0 }, Case { 44100.0, 261.63 } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate);
        // One second spans a full recount of the running autocorrelation.
        PitchDetector detector;
        detector.prepare (c.rate);
        const auto estimates = analyse (detector, testsupport::sine ((int) c.rate, c.hz, c.rate));
        const auto& sizes = detector.getSizes();

        // Once voiced the tone stays voiced; once the analysed span (W + L
        // analysis samples) holds nothing but the tone, it reads within a cent.
        const auto firstVoiced = std::find_if (estimates.begin(), estimates.end(), [] (const Queued& e) { return e.estimate.voiced; });
        ASSERT_NE (firstVoiced, estimates.end());
        const auto wholeSpanSamples = sizes.decimation * (int64_t) (sizes.numLags + sizes.windowLength);
        for (auto e = firstVoiced; e != estimates.end(); ++e)
        {
            ASSERT_TRUE (e->estimate.voiced) << "made at " << e->madeAt;
            if (e->madeAt >= wholeSpanSamples)
            {
                ASSERT_NEAR (e->estimate.pitchCents, testvoice::hzToCents (c.hz), 1.0) << "made at " << e->madeAt;
            }
        }
    }
}

TEST (PitchDetector, MinutesOfALoudToneDoNotTingeWhatFollows)
{
    // The autocorrelation is kept up to date sample by sample and counted
    // afresh every 16384 analysis samples, so rounding cannot pile up over a
    // session. Any error it keeps from a loud stretch would swamp a voice
    // 60 dB quieter after it. Two minutes of a loud tone are read within a
    // cent to the end; then the tone drops by 60 dB, comes back, stops, and a
    // quiet one starts out of the silence: each is read within a cent, and
    // the silence is unvoiced.
    constexpr float loud = 0.9f, quiet = 0.0009f;
    struct Stretch
    {
        double seconds, hz;
        float level;
    };
    const Stretch stretches[] { { 120.0, 220.0, loud }, { 4.0, 330.0, quiet }, { 4.0, 220.0, loud }, { 2.0, 0.0, 0.0f }, { 4.0, 247.0, quiet } };
    // Estimates describing the first and last 100 ms of a stretch may still
    // see the one next to it.
    constexpr double edgeSeconds = 0.1;

    for (const auto rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> voice;
        for (const auto& stretch : stretches)
        {
            const auto tone = testsupport::sine ((int) std::lround (stretch.seconds * rate), stretch.hz, rate, stretch.level);
            voice.insert (voice.end(), tone.begin(), tone.end());
        }
        PitchDetector detector;
        detector.prepare (rate);
        ASSERT_GT ((double) voice.size() / detector.getSizes().decimation, 50.0 * PitchDetector::recountInterval) << "the voice must span many recounts";
        const auto estimates = analyse (detector, voice);

        auto start = 0.0;
        for (const auto& stretch : stretches)
        {
            SCOPED_TRACE (testing::Message() << stretch.hz << " Hz at level " << stretch.level << " from " << start << " s");
            auto checked = 0;
            for (const auto& e : estimates)
            {
                const auto seconds = (double) e.estimate.timeStamp / rate;
                if (seconds < start + edgeSeconds || seconds > start + stretch.seconds - edgeSeconds)
                    continue;
                if (stretch.level > 0.0f)
                {
                    ASSERT_TRUE (reads (e.estimate, stretch.hz, 1.0)) << "at " << seconds << " s: " << (e.estimate.voiced ? e.estimate.pitchCents : 0.0);
                }
                else
                {
                    ASSERT_FALSE (e.estimate.voiced) << "at " << seconds << " s";
                }
                ++checked;
            }
            EXPECT_GT (checked, 100);
            start += stretch.seconds;
        }
    }
}

TEST (PitchDetector, QuietOrAperiodicInputIsUnvoiced)
{
    constexpr double rate = 48000.0;
    constexpr int length = 24000;
    // A 440 Hz sine's mean square is half its peak squared: the gate at 1e-7
    // lies at a peak of 4.47e-4.
    struct Case
    {
        const char* what;
        std::vector<float> signal;
        bool voiced;
    };
    const Case cases[] = {
        { "silence", std::vector<float> ((size_t) length, 0.0f), false },
        { "white noise", testsupport::noise (length, testsupport::testSeed()), false },
        { "sine just below the gate", testsupport::sine (length, 440.0, rate, 4.3e-4f), false },
        { "sine just above the gate", testsupport::sine (length, 440.0, rate, 4.6e-4f), true },
    };

    for (const auto& c : cases)
    {
        const auto estimates = analyse (rate, c.signal);
        const auto numVoiced = std::count_if (estimates.begin(), estimates.end(), [] (const auto& e) { return e.estimate.voiced; });
        if (c.voiced)
            EXPECT_TRUE (estimates.back().estimate.voiced) << c.what;
        else
            EXPECT_EQ (numVoiced, 0) << c.what;
    }
}

TEST (PitchDetector, FollowsALegatoStepThroughItsGlide)
{
    // A male voice stepping up four semitones in 50 ms: within the window the
    // period changes too much for a deep dip, yet the voice never stops.
    constexpr double rate = 48000.0;
    const testvoice::Contour contour { { { 0.4, 4770.0, 4770.0 }, { 0.05, 4770.0, 5170.0 }, { 0.4, 5170.0, 5170.0 } } };
    for (const auto vowel : { 0, 2 })
    {
        testvoice::VoiceSettings voice;
        voice.sampleRate = rate;
        voice.vowel = vowel;
        const auto estimates = analyse (rate, testvoice::synthesise (contour, voice));
        for (const auto& e : estimates)
        {
            const auto stampSeconds = (double) e.estimate.timeStamp / rate;
            if (stampSeconds < 0.2 || stampSeconds > 0.75)
                continue;
            ASSERT_TRUE (e.estimate.voiced) << "vowel " << vowel << " at " << stampSeconds << " s";
            EXPECT_NEAR (e.estimate.pitchCents, contour.centsAt (stampSeconds), 60.0) << "vowel " << vowel << " at " << stampSeconds << " s";
        }
    }
}

TEST (PitchDetector, AVoiceTurningIntoNoiseIsLetGo)
{
    // Following a glide must not follow breath: noise after a held tone is
    // unvoiced once it fills the analysed span.
    constexpr double rate = 48000.0;
    auto signal = testsupport::sine (24000, 180.0, rate, toneLevel);
    const auto breath = testsupport::noise (24000, testsupport::testSeed());
    signal.insert (signal.end(), breath.begin(), breath.end());

    const auto estimates = analyse (rate, signal);
    const auto breathFillsTheSpan = 24000 + (int64_t) (2 * PitchEngineSizes::lookAheadSeconds * rate);
    for (const auto& e : estimates)
    {
        if (e.madeAt > breathFillsTheSpan)
        {
            EXPECT_FALSE (e.estimate.voiced) << "at " << (double) e.madeAt / rate << " s";
        }
    }
}

TEST (PitchDetector, ALeapKeepsTheOldPeriodForK1EvaluationsWhileItStillRepeats)
{
    // A loud note leaps to one 40 dB quieter. While any of the loud note is
    // left in what a lag compares (the newest W analysis samples and the W
    // before them by that lag, M input samples each) it spoils that lag's
    // dip, so the new note's period is the best from the first evaluation
    // whose window and new period lie wholly after the leap. When the old
    // period still repeats in the new note and is shorter (a note joined by
    // its octave below) it is kept for K1 more evaluations (30 ms), so one
    // odd frame cannot break a note. An octave down it does not repeat, and
    // an octave up it is longer than the new one, still reaches back into
    // the loud note and is no dip: either way it is let go at once. The new
    // period is then confirmed over K2 evaluations (10 ms): the K2 - 1
    // before its first voiced estimate are unvoiced, and from there it is
    // read within 3 cents.
    struct Case
    {
        const char* what;
        double fromHz, toHz, subharmonicLevel, newHz;
        bool oldPeriodKept;
    };
    const Case cases[] {
        { "an octave up", 440.0, 880.0, 0.0, 880.0, false },
        { "an octave down", 880.0, 440.0, 0.0, 440.0, false },
        { "joined by its octave below", 300.0, 300.0, 0.3, 150.0, true },
    };
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << " at " << rate);
            PitchDetector detector;
            detector.prepare (rate);
            const auto& sizes = detector.getSizes();

            // Evaluations come every M H input samples from sample 0; the
            // leap is placed so the new period's span clears it half a hop
            // before one. Two analysis samples more let the anti-alias
            // filters' ringing of the loud note die away.
            constexpr int filterSettlingSamples = 2;
            const auto hop = (int64_t) sizes.decimation * sizes.hopLength;
            const auto newPeriod = (int) std::ceil (sizes.analysisRate / c.newHz);
            const auto span = (int64_t) sizes.decimation * (sizes.windowLength + newPeriod + filterSettlingSamples);
            const auto clearAt = (std::llround (0.5 * rate) / hop) * hop + span + hop / 2;
            const auto leap = clearAt - span;
            const auto estimates = analyse (detector, leapToQuieter (rate, c.fromHz, c.toHz, c.subharmonicLevel, leap, (double) (clearAt + hop * 40) / rate));

            const auto firstClear = (size_t) (std::find_if (estimates.begin(), estimates.end(), [clearAt] (const Queued& e) { return e.madeAt >= clearAt; }) - estimates.begin());
            // A dip spoiled by the last few loud samples may already win one
            // evaluation before the span clears.
            const auto latestNewPeriodFrom = firstClear + (size_t) (c.oldPeriodKept ? sizes.trackHoldHops : 0);
            const auto newVoicedFrom = (size_t) (std::find_if (estimates.begin(), estimates.end(), [&c] (const Queued& e) { return reads (e.estimate, c.newHz, 3.0); }) - estimates.begin());
            ASSERT_LT (newVoicedFrom, estimates.size());
            const auto newPeriodFrom = newVoicedFrom + 1 - (size_t) sizes.confirmationHops;
            EXPECT_GE (newPeriodFrom + 1, latestNewPeriodFrom);
            EXPECT_LE (newPeriodFrom, latestNewPeriodFrom);

            if (c.oldPeriodKept)
            {
                EXPECT_TRUE (reads (estimates[newPeriodFrom - 1].estimate, c.fromHz, 20.0)) << "the old note is still read";
            }
            for (auto i = newPeriodFrom; i < newVoicedFrom; ++i)
                EXPECT_FALSE (estimates[i].estimate.voiced) << "made at " << estimates[i].madeAt;
            for (auto i = newVoicedFrom; i < estimates.size(); ++i)
                ASSERT_TRUE (reads (estimates[i].estimate, c.newHz, 3.0)) << "made at " << estimates[i].madeAt;
            for (size_t i = 0; i < newVoicedFrom; ++i)
                ASSERT_FALSE (reads (estimates[i].estimate, c.newHz, 50.0)) << "made at " << estimates[i].madeAt;
        }
    }
}

TEST (PitchDetector, GrossJumpIsUnvoicedUntilItPersistsK3Evaluations)
{
    // 600 -> 180 Hz is 2084 cents, beyond the 1850-cent guard; 600 -> 250 Hz
    // is 1516 cents and only waits for the analysis frame to fill with the
    // new tone, the track hold and confirmation.
    constexpr double switchSeconds = 0.5;
    struct Case
    {
        double rate, fromHz, toHz;
        bool gross;
    };
    for (const auto& c : { Case { 48000.0, 600.0, 180.0, true }, Case { 44100.0, 600.0, 180.0, true }, Case { 48000.0, 600.0, 250.0, false }, Case { 44100.0, 600.0, 250.0, false } })
    {
        SCOPED_TRACE (testing::Message() << c.fromHz << " -> " << c.toHz << " Hz at " << c.rate);
        PitchDetector detector;
        detector.prepare (c.rate);
        const auto estimates = analyse (detector, frequencyStep (c.rate, c.fromHz, c.toHz, switchSeconds, 1.2));
        const auto& sizes = detector.getSizes();
        const auto newCents = testvoice::hzToCents (c.toHz);

        const auto switchSample = (int64_t) std::lround (switchSeconds * c.rate);
        const auto firstAfterSwitch = std::find_if (estimates.begin(), estimates.end(), [&] (const auto& e) { return e.madeAt >= switchSample; });
        const auto voicedNew = std::find_if (estimates.begin(), estimates.end(), [&] (const auto& e) { return e.estimate.voiced && std::abs (e.estimate.pitchCents - newCents) < 5.0; });
        ASSERT_NE (voicedNew, estimates.end());

        const auto delay = voicedNew - firstAfterSwitch;
        const auto frameHops = (sizes.numLags + sizes.windowLength + sizes.hopLength - 1) / sizes.hopLength;
        if (c.gross)
        {
            EXPECT_GE (delay, sizes.jumpAcceptanceHops);
            EXPECT_LE (delay, sizes.jumpAcceptanceHops + sizes.confirmationHops + frameHops);
        }
        else
        {
            EXPECT_LE (delay, sizes.trackHoldHops + sizes.confirmationHops + frameHops);
        }
    }
}

TEST (PitchDetector, APhraseAfterARestMayStartAnywhereAndNotAnOctaveUp)
{
    // A leap of 2160 cents across 350 ms of silence is sung, not a gross
    // error. And the first windows of this note, still filling with voice,
    // favour half its period, which must not be held.
    constexpr double rate = 48000.0;
    const testvoice::Segment rest { 0.35, 0.0, 0.0, 0.0, 5.0, 0.0, false };
    struct Case
    {
        testvoice::Contour contour;
        double noteStartSeconds, noteCents;
    };
    const Case cases[] {
        { { { rest, { 0.6, 4520.0, 4520.0 }, rest, { 0.6, 6680.0, 6680.0 } } }, 1.3, 6680.0 },
        { { { { 0.3, 0.0, 0.0, 0.0, 5.0, 0.0, false }, { 0.4, 6565.0, 6565.0 } } }, 0.3, 6565.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.noteCents);
        testvoice::VoiceSettings settings;
        settings.sampleRate = rate;
        PitchDetector detector;
        detector.prepare (rate);
        const auto estimates = analyse (detector, testvoice::synthesise (c.contour, settings));
        const auto& sizes = detector.getSizes();

        const auto start = (int64_t) std::lround (c.noteStartSeconds * rate);
        const auto firstVoiced = std::find_if (estimates.begin(), estimates.end(), [&] (const auto& e) { return e.estimate.voiced && e.estimate.timeStamp >= start; });
        ASSERT_NE (firstVoiced, estimates.end());
        EXPECT_NEAR (firstVoiced->estimate.pitchCents, c.noteCents, 20.0);
        EXPECT_LE (firstVoiced->estimate.timeStamp - start, sizes.decimation * sizes.hopLength * (sizes.confirmationHops + 2) + sizes.maxPeriodSamples);
    }
}

TEST (PitchDetector, PeriodTrackerFollowsTheVoicedPeriod)
{
    constexpr double rate = 48000.0;
    constexpr double glideStartSeconds = 0.3;
    constexpr double glideSeconds = 1.0;
    constexpr double fromCents = 5700.0;
    constexpr double toCents = 6900.0;
    testvoice::Segment silence;
    silence.seconds = 0.3;
    silence.voiced = false;
    silence.level = 0.0;
    testvoice::Contour contour;
    contour.segments = { { glideStartSeconds, fromCents, fromCents }, { glideSeconds, fromCents, toCents }, silence };
    testvoice::VoiceSettings settings;
    settings.sampleRate = rate;
    const auto voice = testvoice::synthesise (contour, settings);

    PitchDetector detector;
    detector.prepare (rate);
    const auto& tracker = detector.getPeriodTracker();
    EXPECT_FALSE (tracker.isVoiced());
    EXPECT_EQ (tracker.getPeriod(), detector.getSizes().maxPeriodSamples);

    // The period P = rate / f falls along a glide that is linear in cents, so
    // dP/dn = -P ln 2 (cents per sample) / 1200.
    const auto centsPerSample = (toCents - fromCents) / (glideSeconds * rate);
    auto measuredSlope = 0.0, expectedSlope = 0.0;
    auto wasVoiced = false;
    int64_t lostAt = -1;

    auto& queue = detector.getEstimates();
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        if (queue.isEmpty())
            continue;
        const auto e = queue.pop();
        ASSERT_TRUE (queue.isEmpty()) << "one estimate per evaluation";

        ASSERT_EQ (tracker.isVoiced(), e.voiced);
        if (e.voiced)
        {
            // The voiced period in input samples: the estimate's pitch, as a period.
            ASSERT_NEAR (tracker.getPeriod(), rate / testvoice::centsToHz (e.pitchCents), 1.0e-9 * tracker.getPeriod());
            const auto seconds = (double) n / rate;
            if (seconds > glideStartSeconds + 0.2 && seconds < glideStartSeconds + glideSeconds)
            {
                measuredSlope += tracker.getSlope();
                expectedSlope += -tracker.getPeriod() * std::log (2.0) * centsPerSample / 1200.0;
            }
        }
        else if (wasVoiced && lostAt < 0)
        {
            lostAt = (int64_t) n;
        }
        wasVoiced = e.voiced;
    }

    EXPECT_NEAR (measuredSlope / expectedSlope, 1.0, 0.1);
    ASSERT_GT (lostAt, 0);
    EXPECT_EQ (tracker.getLostTime(), lostAt);
    EXPECT_EQ (tracker.getSlope(), 0.0);
}

TEST (PitchDetector, BandAndEnvelopeRingsSplitTheVoiceAtOneKilohertz)
{
    // The band ring keeps the voice below 1 kHz (second-order low-pass, -3 dB
    // at 1 kHz); the envelope ring is the magnitude of the voice above 1 kHz
    // (first-order high-pass).
    constexpr double rate = 48000.0;
    struct Case
    {
        double hz;
        double bandLow, bandHigh, envelopeLow, envelopeHigh;
    };
    for (const auto& c : { Case { 150.0, 0.99, 1.01, 0.10, 0.20 }, Case { 1000.0, 0.69, 0.72, 0.6, 0.8 }, Case { 5000.0, 0.0, 0.05, 0.8, 1.0 } })
    {
        SCOPED_TRACE (c.hz);
        PitchDetector detector;
        detector.prepare (rate);
        const auto length = detector.getSizes().inputRingLength;
        const auto input = testsupport::sine (length, c.hz, rate, 1.0f);
        for (int n = 0; n < length; ++n)
            detector.processSample (input[(size_t) n], n);

        // Peaks over the second half, after the filters have settled.
        const auto& band = detector.getBandRing();
        const auto& envelope = detector.getEnvelopeRing();
        const auto bandPeak = *std::max_element (band.begin() + length / 2, band.begin() + length);
        const auto envelopePeak = *std::max_element (envelope.begin() + length / 2, envelope.end());
        EXPECT_GE (bandPeak, c.bandLow);
        EXPECT_LE (bandPeak, c.bandHigh);
        EXPECT_GE (envelopePeak, c.envelopeLow);
        EXPECT_LE (envelopePeak, c.envelopeHigh);
    }
}

TEST (PitchDetector, ConditionsTheVoiceThroughTheAntiAliasPairThenTheBandFilterAndHighPass)
{
    // The rings must hold exactly what the filters give one after the other,
    // whether the voice arrives sample by sample or in runs.
    constexpr double rate = 48000.0;
    constexpr int length = 3000;
    const auto voice = testsupport::noise (length, testsupport::testSeed(), 0.8f);

    Biquad first, second, band;
    first.setCoefficients (Biquad::lowPass (Biquad::design (rate, rate / 8.0, 0.541196100146197)));
    second.setCoefficients (Biquad::lowPass (Biquad::design (rate, rate / 8.0, 1.3065629648763765)));
    band.setCoefficients (Biquad::lowPass (Biquad::design (rate, 1000.0, 0.70710678118654755)));
    const auto k = 1.0 / (2.0 * M_PI * 1000.0 / rate + 1.0);
    Biquad::State firstState, secondState, bandState;
    std::vector<double> expectedBand ((size_t) length);
    std::vector<float> expectedEnvelope ((size_t) length);
    auto previousA = 0.0, previousH = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const auto a = second.processSample (first.processSample ((double) voice[(size_t) n], firstState), secondState);
        expectedBand[(size_t) n] = (double) (float) band.processSample (a, bandState);
        const auto h = Biquad::flushTiny (k * (previousH + a - previousA));
        expectedEnvelope[(size_t) n] = (float) std::abs (h);
        previousA = a;
        previousH = h;
    }

    for (const auto runLength : { 1, 2, 37 })
    {
        PitchDetector detector;
        detector.prepare (rate);
        for (int start = 0; start < length; start += runLength)
        {
            const auto count = std::min (runLength, length - start);
            std::vector<double> run (voice.begin() + start, voice.begin() + start + count);
            detector.conditionRun (run.data(), start, count);
        }
        const auto& bandRing = detector.getBandRing();
        const auto& envelopeRing = detector.getEnvelopeRing();
        EXPECT_EQ (std::vector<double> (bandRing.begin(), bandRing.begin() + length), expectedBand) << "runs of " << runLength;
        EXPECT_EQ (std::vector<float> (envelopeRing.begin(), envelopeRing.begin() + length), expectedEnvelope) << "runs of " << runLength;
    }
}

TEST (EstimateQueue, DropsTheOldestWhenFull)
{
    EstimateQueue queue;
    constexpr int pushed = EstimateQueue::capacity + 6;
    for (int i = 0; i < pushed; ++i)
        queue.push ({ i, 6900.0 + i, i % 2 == 0 });

    // The newest entries remain, oldest first.
    auto expected = pushed - EstimateQueue::capacity;
    while (! queue.isEmpty())
    {
        ASSERT_LT (expected, pushed);
        const auto e = queue.pop();
        EXPECT_EQ (e.timeStamp, expected);
        EXPECT_EQ (e.pitchCents, 6900.0 + expected);
        EXPECT_EQ (e.voiced, expected % 2 == 0);
        ++expected;
    }
    EXPECT_EQ (expected, pushed);
}
