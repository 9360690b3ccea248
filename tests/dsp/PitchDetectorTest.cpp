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

using Evaluations = std::vector<PitchDetector::Evaluation>;

/** Runs voice through detector from sample 0 and collects every evaluation. */
Evaluations analyse (PitchDetector& detector, const std::vector<float>& voice)
{
    Evaluations evaluations;
    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        if (detector.getLastEvaluation().madeAtSample == (int64_t) n)
            evaluations.push_back (detector.getLastEvaluation());
    }
    return evaluations;
}

Evaluations analyse (double sampleRate, const std::vector<float>& voice)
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

/** A sine at hz joined at switchSeconds by a weaker tone an octave below,
    so the true period doubles there while the old period still repeats
    fairly well (a voice breaking into a subharmonic). */
std::vector<float> subharmonicEntry (double sampleRate, double hz, double switchSeconds, double totalSeconds)
{
    constexpr double subharmonicLevel = 0.12;
    std::vector<float> out ((size_t) std::lround (totalSeconds * sampleRate));
    const auto switchSample = (size_t) std::lround (switchSeconds * sampleRate);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto time = (double) i / sampleRate;
        const auto sub = i < switchSample ? 0.0 : subharmonicLevel * std::sin (0.5 * twoPi * hz * time);
        out[i] = (float) (toneLevel * std::sin (twoPi * hz * time) + sub);
    }
    return out;
}

bool hasPeriod (const PitchDetector::Evaluation& e)
{
    return ! std::isnan (e.period);
}
} // namespace

TEST (PitchDetector, HearsTheWholeSingingRangeAtEveryRateAndNothingBeyondIt)
{
    // 70 Hz to 1100 Hz is read at every host rate (a rate that is not above
    // 0 is taken as 48 kHz); a tone beyond either end is never taken for
    // itself.
    struct Case
    {
        double hz;
        bool inRange;
    };
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 0.0 })
    {
        const auto toneRate = rate > 0.0 ? rate : 48000.0;
        for (const auto& c : { Case { 72.0, true }, Case { 440.0, true }, Case { 880.0, true }, Case { 1080.0, true }, Case { 55.0, false }, Case { 1400.0, false } })
        {
            SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << rate);
            PitchDetector detector;
            detector.prepare (rate);
            const auto evaluations = analyse (detector, testsupport::sine ((int) (0.5 * toneRate), c.hz, toneRate));
            ASSERT_FALSE (evaluations.empty());
            const auto readsTheTone = [&c] (const PitchDetector::Evaluation& e) {
                return e.estimate.voiced && std::abs (e.estimate.pitchCents - testvoice::hzToCents (c.hz)) < 50.0;
            };
            if (c.inRange)
            {
                const auto& last = evaluations.back();
                ASSERT_TRUE (last.estimate.voiced);
                EXPECT_NEAR (last.estimate.pitchCents, testvoice::hzToCents (c.hz), 5.0);
            }
            else
            {
                EXPECT_TRUE (std::none_of (evaluations.begin(), evaluations.end(), readsTheTone));
            }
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
        const auto evaluations = analyse (detector, testsupport::sine ((int) c.rate, c.hz, c.rate));
        const auto& sizes = detector.getSizes();

        const auto firstPeriod = (size_t) (std::find_if (evaluations.begin(), evaluations.end(), hasPeriod) - evaluations.begin());
        ASSERT_LT (firstPeriod, evaluations.size());
        const auto firstVoiced = firstPeriod + (size_t) sizes.confirmationHops - 1;

        const auto wholeFrameSamples = sizes.decimation * (int64_t) (sizes.numLags + sizes.windowLength);
        for (size_t i = firstPeriod; i < evaluations.size(); ++i)
        {
            const auto& e = evaluations[i];
            ASSERT_EQ (e.estimate.voiced, i >= firstVoiced) << "evaluation " << i;
            if (e.madeAtSample >= wholeFrameSamples)
            {
                ASSERT_NEAR (e.estimate.pitchCents, testvoice::hzToCents (c.hz), 1.0) << "evaluation " << i;
            }
        }
    }
}

TEST (PitchDetector, RunningSumsMatchAFreshCountAcrossTheRecounts)
{
    // A sung voice over several recounts, at the lowest and highest rates:
    // at every evaluation the running sums equal the products counted afresh
    // from the frame up to rounding, so neither the slides nor the recount
    // spread over many samples lets them drift.
    for (const auto rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        PitchDetector detector;
        detector.prepare (rate);
        const auto& sizes = detector.getSizes();
        testvoice::VoiceSettings settings;
        settings.sampleRate = rate;
        const auto voice = testvoice::synthesise (testvoice::demoSong(), settings);
        const auto recounts = (double) voice.size() / 2.0 / (double) PitchDetector::recountInterval;
        ASSERT_GT (recounts, 3.0) << "the voice must span several recounts";

        // Rounding scales with the loudest frame the sums have carried, not
        // with a quiet one after it.
        auto loudest = 1.0e-12;
        auto worst = 0.0;
        auto checked = 0;
        for (size_t n = 0; n < voice.size(); ++n)
        {
            detector.processSample (voice[n], (int64_t) n);
            if (detector.getLastEvaluation().madeAtSample != (int64_t) n)
                continue;
            const auto* frame = detector.getLatestFrame();
            auto energy = 0.0;
            for (int k = 0; k < sizes.windowLength; ++k)
                energy += frame[k] * frame[k];
            loudest = std::max (loudest, energy);
            for (const auto lag : { 1, sizes.numLags / 2, sizes.numLags })
            {
                auto fresh = 0.0;
                for (int k = 0; k < sizes.windowLength; ++k)
                    fresh += frame[k] * frame[k + lag];
                worst = std::max (worst, std::abs (detector.getAutocorrelation()[(size_t) lag] - fresh) / loudest);
            }
            ++checked;
        }
        EXPECT_GT (checked, 100);
        EXPECT_LT (worst, 1.0e-9);
    }
}

TEST (PitchDetector, SinesOutsideTheRangeAreNeverReportedAtTheirOwnPeriod)
{
    struct Case
    {
        double rate, hz;
    };
    // The shortest period searched is a whole analysis sample: at 48 kHz the
    // range reaches 1200 Hz, at 44.1 kHz 1102 Hz.
    for (const auto& c : { Case { 44100.0, 60.0 }, Case { 48000.0, 60.0 }, Case { 44100.0, 1200.0 }, Case { 48000.0, 1300.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz at " << c.rate);
        PitchDetector detector;
        detector.prepare (c.rate);
        const auto& sizes = detector.getSizes();
        const auto lowest = sizes.tauMin - 0.5;
        const auto highest = sizes.tauMax + 0.5;
        const auto ownPeriod = sizes.analysisRate / c.hz;
        ASSERT_TRUE (ownPeriod < lowest || ownPeriod > highest);

        for (const auto& e : analyse (detector, testsupport::sine ((int) (0.5 * c.rate), c.hz, c.rate)))
        {
            if (! hasPeriod (e))
                continue;
            ASSERT_GE (e.period, lowest);
            ASSERT_LE (e.period, highest);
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
        const auto evaluations = analyse (rate, c.signal);
        const auto numVoiced = std::count_if (evaluations.begin(), evaluations.end(), [] (const auto& e) { return e.estimate.voiced; });
        if (c.voiced)
            EXPECT_TRUE (evaluations.back().estimate.voiced) << c.what;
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
        const auto evaluations = analyse (rate, testvoice::synthesise (contour, voice));
        for (const auto& e : evaluations)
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

    const auto evaluations = analyse (rate, signal);
    const auto breathFillsTheSpan = 24000 + (int64_t) (2 * PitchEngineSizes::lookAheadSeconds * rate);
    for (const auto& e : evaluations)
    {
        if (e.madeAtSample > breathFillsTheSpan)
        {
            EXPECT_FALSE (e.estimate.voiced) << "at " << (double) e.madeAtSample / rate << " s";
        }
    }
}

TEST (PitchDetector, TrackHoldKeepsThePreviousPeriodForAtMostK1Evaluations)
{
    constexpr double hz = 300.0;
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        PitchDetector detector;
        detector.prepare (rate);
        const auto evaluations = analyse (detector, subharmonicEntry (rate, hz, 0.5, 1.0));
        const auto& sizes = detector.getSizes();
        const auto oldPeriod = sizes.analysisRate / hz;

        auto run = 0, longestRun = 0;
        size_t longestRunEnd = 0;
        for (size_t i = 0; i < evaluations.size(); ++i)
        {
            if (! evaluations[i].heldByTrack)
            {
                run = 0;
                continue;
            }
            ASSERT_NEAR (evaluations[i].period, oldPeriod, 1.0) << "evaluation " << i;
            if (++run > longestRun)
            {
                longestRun = run;
                longestRunEnd = i;
            }
        }
        EXPECT_EQ (longestRun, sizes.trackHoldHops);

        // Right after the hold the doubled period is taken, and it stays.
        for (size_t i = longestRunEnd + 1; i < evaluations.size(); ++i)
            ASSERT_NEAR (evaluations[i].period, 2.0 * oldPeriod, 1.0) << "evaluation " << i;
        EXPECT_NEAR (evaluations.back().estimate.pitchCents, testvoice::hzToCents (hz) - 1200.0, 1.0);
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
        const auto evaluations = analyse (detector, frequencyStep (c.rate, c.fromHz, c.toHz, switchSeconds, 1.2));
        const auto& sizes = detector.getSizes();
        const auto newCents = testvoice::hzToCents (c.toHz);

        const auto switchSample = (int64_t) std::lround (switchSeconds * c.rate);
        const auto firstAfterSwitch = std::find_if (evaluations.begin(), evaluations.end(), [&] (const auto& e) { return e.madeAtSample >= switchSample; });
        const auto voicedNew = std::find_if (evaluations.begin(), evaluations.end(), [&] (const auto& e) { return e.estimate.voiced && std::abs (e.estimate.pitchCents - newCents) < 5.0; });
        ASSERT_NE (voicedNew, evaluations.end());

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
        const auto evaluations = analyse (detector, testvoice::synthesise (c.contour, settings));
        const auto& sizes = detector.getSizes();

        const auto start = (int64_t) std::lround (c.noteStartSeconds * rate);
        const auto firstVoiced = std::find_if (evaluations.begin(), evaluations.end(), [&] (const auto& e) { return e.estimate.voiced && e.estimate.timeStamp >= start; });
        ASSERT_NE (firstVoiced, evaluations.end());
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

    for (size_t n = 0; n < voice.size(); ++n)
    {
        detector.processSample (voice[n], (int64_t) n);
        const auto& e = detector.getLastEvaluation();
        if (e.madeAtSample != (int64_t) n)
            continue;

        ASSERT_EQ (tracker.isVoiced(), e.estimate.voiced);
        if (e.estimate.voiced)
        {
            ASSERT_EQ (tracker.getPeriod(), detector.getSizes().decimation * e.period);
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
        wasVoiced = e.estimate.voiced;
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

    ASSERT_EQ (queue.size(), EstimateQueue::capacity);
    for (int expected = pushed - EstimateQueue::capacity; expected < pushed; ++expected)
    {
        const auto e = queue.pop();
        EXPECT_EQ (e.timeStamp, expected);
        EXPECT_EQ (e.pitchCents, 6900.0 + expected);
        EXPECT_EQ (e.voiced, expected % 2 == 0);
    }
    EXPECT_TRUE (queue.isEmpty());
}
