#include "testvoice/VoiceSynth.h"

#include "testvoice/Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>

namespace testvoice
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// The glottal pulse's harmonics stop at sourceTopHz: a voice needs nothing
// higher to sound like one, and stopping well below Nyquist at every supported
// rate means nothing can alias. Harmonics fade in and out over the top fifth
// of that band so a gliding pitch never switches one on abruptly.
constexpr double sourceTopHz = 9000.0;
constexpr double sourceTopFractionOfRate = 0.4;
constexpr double harmonicFadeStartFraction = 0.8;

// Rosenberg pulse: the glottis opens over 40 % of the period and closes over
// 16 %; the voice radiates the pulse's derivative.
constexpr double openingFraction = 0.4;
constexpr double closingFraction = 0.16;

constexpr int numFormants = 5;

struct Vowel
{
    std::array<double, numFormants> frequenciesHz;
    /** Each formant's peak relative to the first formant's. */
    std::array<double, numFormants> peaksDb;
};

// Formants of an adult singer's a, i, u, e and o; i and u carry little in
// their second formant, and the upper formants are weaker in every vowel.
// The hum of a nasal is a low murmur whose upper formants the closed mouth
// all but removes.
constexpr int numSpokenVowels = 5;
constexpr std::array<Vowel, numSpokenVowels + 1> vowels { {
    { { 750.0, 1150.0, 2500.0, 3400.0, 4300.0 }, { 0.0, -4.0, -16.0, -20.0, -28.0 } },
    { { 290.0, 2250.0, 2950.0, 3500.0, 4300.0 }, { 0.0, -14.0, -18.0, -22.0, -28.0 } },
    { { 320.0, 850.0, 2250.0, 3300.0, 4300.0 }, { 0.0, -10.0, -22.0, -26.0, -32.0 } },
    { { 500.0, 1850.0, 2550.0, 3400.0, 4300.0 }, { 0.0, -8.0, -14.0, -20.0, -28.0 } },
    { { 550.0, 850.0, 2450.0, 3300.0, 4300.0 }, { 0.0, -6.0, -20.0, -24.0, -30.0 } },
    { { 250.0, 1100.0, 2300.0, 3300.0, 4300.0 }, { 0.0, -24.0, -28.0, -32.0, -36.0 } },
} };
static_assert (hum == numSpokenVowels);

// A new vowel's formants arrive over this long from the old vowel's.
constexpr double formantMoveSeconds = 0.05;

constexpr std::array<double, numFormants> formantBandwidthsHz { 80.0, 90.0, 120.0, 150.0, 200.0 };

// The vowel's response is tabulated this finely and read between points.
constexpr double envelopePointsPerHz = 1.0;

// Breath is white noise through one broad band around the hiss of a breath.
constexpr double breathCentreHz = 1800.0;
constexpr double breathQ = 0.5;
constexpr double breathRampSeconds = 0.02;

// A hissed consonant is noise in a band high in the spectrum (lower at low
// sample rates, where that band does not exist), rising and falling over a
// few milliseconds; a stop is silence closed by a short, broad burst.
constexpr double fricativeCentreHz = 5500.0;
constexpr double fricativeCentreFractionOfRate = 0.3;
constexpr double fricativeQ = 1.5;
constexpr double fricativeLevel = 0.12;
constexpr double fricativeRampSeconds = 0.012;
constexpr double burstCentreHz = 2500.0;
constexpr double burstQ = 0.7;
constexpr double burstLevel = 0.35;
constexpr double burstSeconds = 0.012;
constexpr double burstDecaySeconds = 0.004;
constexpr double breathGainMeasureSeconds = 0.1;

// The harmonics' strengths follow the pitch this much later; see singVowel.
constexpr double timbreFollowSeconds = 0.005;

// Level changes between adjacent voiced segments glide over about this long.
constexpr double levelGlideSeconds = 0.01;

struct Biquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Band-pass with 0 dB at its centre, for the breath. */
    static Biquad bandPass (double sampleRate, double centreHz, double q)
    {
        const auto w0 = twoPi * centreHz / sampleRate;
        const auto alpha = std::sin (w0) / (2.0 * q);
        const auto a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = alpha / a0;
        f.b1 = 0.0;
        f.b2 = -alpha / a0;
        f.a1 = -2.0 * std::cos (w0) / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    double process (double x)
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** A * integral over [from, to) of sin (a x + b) exp (-i w x) dx. */
std::complex<double> sineTimesExponentialIntegral (double amplitude, double a, double b, double from, double to, double w)
{
    const auto exponentialIntegral = [from, to] (double q) {
        if (std::abs (q) < 1.0e-12)
            return std::complex<double> (to - from, 0.0);

        const std::complex<double> i (0.0, 1.0);
        return (std::exp (i * (q * to)) - std::exp (i * (q * from))) / (i * q);
    };

    const std::complex<double> i (0.0, 1.0);
    return amplitude / (2.0 * i) * (std::exp (i * b) * exponentialIntegral (a - w) - std::exp (-i * b) * exponentialIntegral (-a - w));
}

/** Fourier series of the radiated Rosenberg pulse over one period in [0, 1):
    the source at phase p is the sum over k >= 1 of
    cosineTerms[k] * cos (2 pi k p) + sineTerms[k] * sin (2 pi k p). */
struct GlottalSeries
{
    std::vector<double> cosineTerms, sineTerms;

    explicit GlottalSeries (int numHarmonics)
        : cosineTerms ((size_t) numHarmonics + 1, 0.0)
        , sineTerms ((size_t) numHarmonics + 1, 0.0)
    {
        // Flow: 0.5 (1 - cos (pi p / Tp)) while opening, cos (pi (p - Tp) / (2 Tn))
        // while closing, 0 while closed. Its derivative is a sine on each part.
        const auto openingRate = pi / openingFraction;
        const auto closingRate = pi / (2.0 * closingFraction);
        const auto closedAt = openingFraction + closingFraction;

        for (int k = 1; k <= numHarmonics; ++k)
        {
            const auto w = twoPi * k;
            const auto coefficient = sineTimesExponentialIntegral (0.5 * openingRate, openingRate, 0.0, 0.0, openingFraction, w)
                + sineTimesExponentialIntegral (-closingRate, closingRate, -closingRate * openingFraction, openingFraction, closedAt, w);
            cosineTerms[(size_t) k] = 2.0 * coefficient.real();
            sineTerms[(size_t) k] = -2.0 * coefficient.imag();
        }
    }
};

/** Where a segment sits on the timeline and which voiced run it belongs to. */
struct Span
{
    const Segment* segment = nullptr;
    double start = 0.0, end = 0.0;
    double runStart = 0.0, runEnd = 0.0;
};

double segmentCents (const Segment& segment, double localSeconds)
{
    const auto progress = localSeconds / segment.seconds;
    const auto line = segment.startCents + (segment.endCents - segment.startCents) * progress;
    return line + segment.vibratoDepthCents * std::sin (twoPi * segment.vibratoRateHz * localSeconds);
}

/** The segments with a length, in order, with voiced runs marked. Shares its
    timeline arithmetic with Contour::centsAt so both agree on every boundary. */
std::vector<Span> layOut (const Contour& contour)
{
    std::vector<Span> spans;
    auto start = 0.0;

    for (const auto& segment : contour.segments)
    {
        if (! (segment.seconds > 0.0))
            continue;

        const auto end = start + segment.seconds;
        spans.push_back ({ &segment, start, end, start, end });
        start = end;
    }

    for (size_t first = 0; first < spans.size();)
    {
        auto last = first;

        if (spans[first].segment->voiced)
            while (last + 1 < spans.size() && spans[last + 1].segment->voiced)
                ++last;

        for (auto i = first; i <= last; ++i)
        {
            spans[i].runStart = spans[first].start;
            spans[i].runEnd = spans[last].end;
        }

        first = last + 1;
    }

    return spans;
}

void require (bool condition, const std::string& message)
{
    if (! condition)
        throw std::invalid_argument ("testvoice: " + message);
}

bool isFiniteAtLeastZero (double value)
{
    return std::isfinite (value) && value >= 0.0;
}

void validate (const Contour& contour, const VoiceSettings& settings)
{
    require (std::isfinite (settings.sampleRate) && settings.sampleRate >= lowestSampleRateHz && settings.sampleRate <= highestSampleRateHz,
        "sample rate must lie within 16000..384000 Hz");
    require (settings.vowel >= 0 && settings.vowel < numSpokenVowels, "vowel must lie within 0..4");
    require (isFiniteAtLeastZero (settings.breathLevel) && settings.breathLevel <= 1.0, "breath level must lie within 0..1");
    require (isFiniteAtLeastZero (settings.attackSeconds) && isFiniteAtLeastZero (settings.releaseSeconds),
        "attack and release must be finite and not negative");
    require (isFiniteAtLeastZero (settings.level) && settings.level <= 1.0, "level must lie within 0..1");

    const auto lowestCents = hzToCents (lowestPitchHz);
    const auto highestCents = hzToCents (highestPitchHz);
    auto total = 0.0;

    for (const auto& segment : contour.segments)
    {
        require (isFiniteAtLeastZero (segment.seconds), "segment lengths must be finite and not negative");
        require (isFiniteAtLeastZero (segment.level), "segment levels must be finite and not negative");
        total += segment.seconds;

        if (! segment.voiced || ! (segment.seconds > 0.0))
            continue;

        require (segment.vowel == voiceVowel || (segment.vowel >= 0 && segment.vowel <= hum), "a segment's vowel must lie within 0..5");
        require (std::isfinite (segment.startCents) && std::isfinite (segment.endCents), "voiced pitches must be finite");
        require (isFiniteAtLeastZero (segment.vibratoDepthCents) && isFiniteAtLeastZero (segment.vibratoRateHz),
            "vibrato depth and rate must be finite and not negative");

        const auto low = std::min (segment.startCents, segment.endCents) - segment.vibratoDepthCents;
        const auto high = std::max (segment.startCents, segment.endCents) + segment.vibratoDepthCents;
        require (low >= lowestCents && high <= highestCents, "voiced pitches must lie within 20..2000 Hz");
    }

    require (total <= longestContourSeconds, "the contour must not be longer than ten minutes");
}

/** 0 at the edge, 1 from rampSeconds inside it on, a raised cosine between. */
double edgeGain (double secondsFromEdge, double rampSeconds)
{
    if (secondsFromEdge >= rampSeconds)
        return 1.0;
    if (secondsFromEdge <= 0.0)
        return 0.0;
    return 0.5 - 0.5 * std::cos (pi * secondsFromEdge / rampSeconds);
}

/** The vowel's amplitude response times the fade at the top of the source
    band, tabulated from 0 Hz to topHz.

    The first formant is a two-pole resonance with unity gain at 0 Hz, as in
    a vocal tract, so harmonics below it keep their own strength and a low
    fundamental stays audible under a strong second harmonic. The higher
    formants are band-pass resonances peaking at the vowel's levels below the
    first; their magnitudes add.

    The response scales each harmonic's amplitude directly instead of
    filtering the waveform, so the formants add no delay: the pitch heard at
    any moment is exactly the pitch sung at that moment, even inside a glide
    or vibrato. */
class VowelEnvelope
{
public:
    VowelEnvelope (int vowelIndex, double topHz)
        : table ((size_t) std::ceil (topHz * envelopePointsPerHz) + 2, 0.0)
    {
        const auto& vowel = vowels[(size_t) vowelIndex];
        const auto firstHz = vowel.frequenciesHz[0];
        const auto firstPeak = lowPassResonance (firstHz, firstHz, formantBandwidthsHz[0]);
        const auto fadeStartHz = harmonicFadeStartFraction * topHz;

        for (size_t i = 0; i < table.size(); ++i)
        {
            const auto hz = (double) i / envelopePointsPerHz;
            auto gain = lowPassResonance (hz, firstHz, formantBandwidthsHz[0]);

            for (size_t f = 1; f < (size_t) numFormants; ++f)
                gain += firstPeak * std::pow (10.0, vowel.peaksDb[f] / 20.0)
                    * bandPassResonance (hz, vowel.frequenciesHz[f], formantBandwidthsHz[f]);

            table[i] = gain * topFade (hz, fadeStartHz, topHz);
        }
    }

    double at (double hz) const
    {
        const auto position = hz * envelopePointsPerHz;
        const auto index = (size_t) position;
        const auto fraction = position - (double) index;
        return table[index] + fraction * (table[index + 1] - table[index]);
    }

private:
    /** Poles at centreHz with bandwidthHz, 1 at 0 Hz. */
    static double lowPassResonance (double hz, double centreHz, double bandwidthHz)
    {
        const auto poleSquared = centreHz * centreHz + 0.25 * bandwidthHz * bandwidthHz;
        return poleSquared / std::hypot (poleSquared - hz * hz, bandwidthHz * hz);
    }

    /** 1 at centreHz, half power bandwidthHz apart. */
    static double bandPassResonance (double hz, double centreHz, double bandwidthHz)
    {
        return bandwidthHz * hz / std::hypot (centreHz * centreHz - hz * hz, bandwidthHz * hz);
    }

    /** Harmonics at or above topHz are gone, those below fadeStartHz are whole. */
    static double topFade (double hz, double fadeStartHz, double topHz)
    {
        if (hz <= fadeStartHz)
            return 1.0;
        if (hz >= topHz)
            return 0.0;

        const auto x = (topHz - hz) / (topHz - fadeStartHz);
        return x * x * (3.0 - 2.0 * x);
    }

    std::vector<double> table;
};

/** Walks the spans forwards with a time that never goes back. */
class SpanCursor
{
public:
    explicit SpanCursor (const std::vector<Span>& spansToWalk)
        : spans (spansToWalk)
    {
    }

    const Span& at (double timeSeconds)
    {
        while (index + 1 < spans.size() && timeSeconds >= spans[index].end)
            ++index;

        return spans[index];
    }

private:
    const std::vector<Span>& spans;
    size_t index = 0;
};

/** Which vowel's formants shape the voice at each moment: the segment's
    own, reached from the one sung before over formantMoveSeconds. */
class FormantTrack
{
public:
    FormantTrack (int voiceVowelIndex, double topHz, double sampleRate)
        : ownVowel (voiceVowelIndex)
        , moveSamples (std::max (1.0, formantMoveSeconds * sampleRate))
    {
        for (int v = 0; v <= hum; ++v)
            envelopes.emplace_back (v, topHz);
    }

    /** Moves on to the next voiced sample, sung in segment. */
    void advance (const Segment& segment)
    {
        const auto vowel = segment.vowel == voiceVowel ? ownVowel : segment.vowel;
        if (current < 0)
        {
            current = vowel;
            samplesSinceChange = moveSamples;
        }
        if (vowel != current)
        {
            previous = current;
            current = vowel;
            samplesSinceChange = 0.0;
        }
        share = edgeGain (samplesSinceChange, moveSamples);
        samplesSinceChange += 1.0;
    }

    double at (double hz) const
    {
        const auto now = envelopes[(size_t) current].at (hz);
        if (share >= 1.0)
            return now;
        return now * share + envelopes[(size_t) previous].at (hz) * (1.0 - share);
    }

private:
    std::vector<VowelEnvelope> envelopes;
    int ownVowel = 0;
    double moveSamples = 1.0;
    int current = -1, previous = 0;
    double samplesSinceChange = 0.0;
    double share = 1.0;
};

/** The voice sung along the contour, sample by sample; 0 while unvoiced.

    The phase follows the contour exactly. The harmonics' strengths follow a
    pitch that trails the contour by a few milliseconds, so a step from one
    note straight into the next changes the timbre smoothly instead of
    switching every harmonic's level at once, which would click. */
std::vector<double> singVowels (const std::vector<Span>& spans, size_t numSamples, int vowelIndex, double sampleRate)
{
    const auto topHz = std::min (sourceTopHz, sourceTopFractionOfRate * sampleRate);
    const GlottalSeries glottal ((int) std::ceil (topHz / lowestPitchHz));
    FormantTrack formants (vowelIndex, topHz, sampleRate);
    const auto timbreCoefficient = std::exp (-1.0 / (timbreFollowSeconds * sampleRate));

    std::vector<double> voice (numSamples, 0.0);
    SpanCursor cursor (spans);
    auto phase = 0.0;
    auto timbreCents = 0.0;
    auto wasVoiced = false;

    for (size_t n = 0; n < numSamples; ++n)
    {
        const auto t = (double) n / sampleRate;
        const auto& span = cursor.at (t);

        if (! span.segment->voiced)
        {
            wasVoiced = false;
            continue;
        }

        const auto cents = segmentCents (*span.segment, t - span.start);
        timbreCents = wasVoiced ? cents + timbreCoefficient * (timbreCents - cents) : cents;
        wasVoiced = true;
        formants.advance (*span.segment);

        const auto f0 = centsToHz (cents);
        const auto timbreF0 = centsToHz (timbreCents);
        const auto angle = twoPi * phase;
        const auto c1 = std::cos (angle);
        const auto s1 = std::sin (angle);
        auto ck = c1, sk = s1;
        auto value = 0.0;

        // cos and sin of k times the phase by rotation, harmonic after harmonic.
        for (size_t k = 1; (double) k * f0 < topHz; ++k)
        {
            const auto timbreHz = (double) k * timbreF0;

            if (timbreHz < topHz)
                value += formants.at (timbreHz) * (glottal.cosineTerms[k] * ck + glottal.sineTerms[k] * sk);

            const auto nextC = ck * c1 - sk * s1;
            sk = sk * c1 + ck * s1;
            ck = nextC;
        }

        voice[n] = value;
        phase += f0 / sampleRate;
        phase -= std::floor (phase);
    }

    return voice;
}

/** Fades each voiced run in and out, applies the segment levels and silences
    everything unvoiced. Returns the largest magnitude left. */
double applyEnvelopes (std::vector<double>& voice, const std::vector<Span>& spans, const VoiceSettings& settings)
{
    const auto sampleRate = settings.sampleRate;
    const auto levelGlideCoefficient = std::exp (-1.0 / (levelGlideSeconds * sampleRate));
    SpanCursor cursor (spans);
    auto smoothedLevel = 0.0;
    auto wasVoiced = false;
    auto peak = 0.0;

    for (size_t n = 0; n < voice.size(); ++n)
    {
        const auto t = (double) n / sampleRate;
        const auto& span = cursor.at (t);
        const auto& segment = *span.segment;

        if (! segment.voiced)
        {
            voice[n] = 0.0;
            wasVoiced = false;
            continue;
        }

        if (! wasVoiced)
            smoothedLevel = segment.level;

        wasVoiced = true;
        smoothedLevel = segment.level + levelGlideCoefficient * (smoothedLevel - segment.level);

        const auto envelope = std::min (edgeGain (t - span.runStart, settings.attackSeconds),
            edgeGain (span.runEnd - t, settings.releaseSeconds));
        voice[n] *= envelope * smoothedLevel;
        peak = std::max (peak, std::abs (voice[n]));
    }

    return peak;
}

Segment unvoicedSegment (double seconds, double level)
{
    Segment segment;
    segment.seconds = seconds;
    segment.level = level;
    segment.voiced = false;
    return segment;
}

/** Gain that brings a noise band to an RMS of 1 for uniform noise in [-1, 1). */
double bandNormalisingGain (double sampleRate, double centreHz, double q)
{
    auto filter = Biquad::bandPass (sampleRate, centreHz, q);
    const auto numSamples = (int) std::ceil (breathGainMeasureSeconds * sampleRate);
    auto energy = 0.0;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto y = filter.process (n == 0 ? 1.0 : 0.0);
        energy += y * y;
    }

    const auto uniformNoisePower = 1.0 / 3.0;
    return 1.0 / std::sqrt (energy * uniformNoisePower);
}
/** The noise of consonants, sample by sample: a hiss over a fricative, and
    a stop's burst in the last burstSeconds of its closure. */
class Consonants
{
public:
    Consonants (const VoiceSettings& settings)
        : sampleRate (settings.sampleRate)
        , noise (settings.seed ^ consonantSeedMask)
        , fricativeCentre (std::min (fricativeCentreHz, fricativeCentreFractionOfRate * settings.sampleRate))
        , fricative (Biquad::bandPass (sampleRate, fricativeCentre, fricativeQ))
        , burst (Biquad::bandPass (sampleRate, burstCentreHz, burstQ))
        , fricativeGain (fricativeLevel * settings.level * bandNormalisingGain (sampleRate, fricativeCentre, fricativeQ))
        , burstGain (burstLevel * settings.level * bandNormalisingGain (sampleRate, burstCentreHz, burstQ))
    {
    }

    double at (const Span& span, double t)
    {
        const auto& segment = *span.segment;
        if (segment.voiced || segment.consonant == Consonant::breath)
            return 0.0;

        const auto white = noise.next();
        if (segment.consonant == Consonant::fricative)
        {
            const auto ramp = std::min (edgeGain (t - span.start, fricativeRampSeconds), edgeGain (span.end - t, fricativeRampSeconds));
            return fricative.process (white) * fricativeGain * ramp * segment.level;
        }

        const auto sinceBurst = t - (span.end - burstSeconds);
        if (sinceBurst < 0.0)
            return 0.0;
        return burst.process (white) * burstGain * std::exp (-sinceBurst / burstDecaySeconds) * segment.level;
    }

private:
    // Consonants draw their own noise, so the breath is the same with or without them.
    static constexpr uint32_t consonantSeedMask = 0x5a5a5a5au;

    double sampleRate;
    Noise noise;
    double fricativeCentre;
    Biquad fricative, burst;
    double fricativeGain, burstGain;
};
} // namespace

double Contour::totalSeconds() const
{
    auto total = 0.0;

    for (const auto& segment : segments)
        if (segment.seconds > 0.0)
            total += segment.seconds;

    return total;
}

double Contour::centsAt (double timeSeconds) const
{
    constexpr auto unvoiced = std::numeric_limits<double>::quiet_NaN();

    if (! (timeSeconds >= 0.0))
        return unvoiced;

    // The same timeline arithmetic as layOut, so both agree on every boundary.
    auto start = 0.0;

    for (const auto& segment : segments)
    {
        if (! (segment.seconds > 0.0))
            continue;

        const auto end = start + segment.seconds;

        if (timeSeconds < end)
            return segment.voiced ? segmentCents (segment, timeSeconds - start) : unvoiced;

        start = end;
    }

    return unvoiced;
}

Contour heldNote (double cents, double seconds)
{
    return { { { seconds, cents, cents } } };
}

Contour vibratoNote (double cents, double depthCents, double rateHz, double seconds)
{
    return { { { seconds, cents, cents, depthCents, rateHz } } };
}

Contour glide (double fromCents, double toCents, double seconds)
{
    return { { { seconds, fromCents, toCents } } };
}

Contour melody (const std::vector<std::pair<double, double>>& centsAndSeconds, double gapSeconds)
{
    Contour contour;

    for (const auto& [cents, seconds] : centsAndSeconds)
    {
        if (! contour.segments.empty() && gapSeconds > 0.0)
            contour.segments.push_back (unvoicedSegment (gapSeconds, 1.0));

        contour.segments.push_back ({ seconds, cents, cents });
    }

    return contour;
}

Contour legatoMelody (const std::vector<std::pair<double, double>>& centsAndSeconds, double transitionSeconds)
{
    Contour contour;

    for (const auto& [cents, seconds] : centsAndSeconds)
    {
        if (! contour.segments.empty() && transitionSeconds > 0.0)
            contour.segments.push_back ({ transitionSeconds, contour.segments.back().endCents, cents });

        contour.segments.push_back ({ seconds, cents, cents });
    }

    return contour;
}

Contour phrases (const std::vector<std::vector<Segment>>& sungPhrases, double restSeconds)
{
    const auto rest = unvoicedSegment (restSeconds, 0.0);
    Contour contour;
    for (const auto& phrase : sungPhrases)
    {
        contour.segments.push_back (rest);
        contour.segments.insert (contour.segments.end(), phrase.begin(), phrase.end());
    }
    contour.segments.push_back (rest);
    return contour;
}

Contour notesApart (const std::vector<Segment>& notes, double restSeconds)
{
    std::vector<std::vector<Segment>> sungPhrases;
    for (const auto& note : notes)
        sungPhrases.push_back ({ note });
    return phrases (sungPhrases, restSeconds);
}

Contour demoSong()
{
    constexpr double c4 = 6000.0, d4 = 6200.0, e4 = 6400.0, g4 = 6700.0, a4 = 6900.0, c5 = 7200.0;
    constexpr double sharpCents = 30.0;
    constexpr double scoopCents = 110.0;
    constexpr double gapSeconds = 0.06;
    constexpr int a = 0, e = 3, o = 4;

    const auto syllable = [] (double fromCents, double toCents, double seconds, int vowel) {
        Segment segment { seconds, fromCents, toCents };
        segment.vowel = vowel;
        return segment;
    };
    const auto note = [&syllable] (double cents, double seconds, int vowel) { return syllable (cents, cents, seconds, vowel); };
    const auto vibrato = [&note] (double cents, double seconds, double depthCents, double rateHz, double level, int vowel) {
        auto segment = note (cents, seconds, vowel);
        segment.vibratoDepthCents = depthCents;
        segment.vibratoRateHz = rateHz;
        segment.level = level;
        return segment;
    };
    const auto breath = [] (double seconds) { return unvoicedSegment (seconds, 1.0); };
    const auto silence = [] (double seconds) { return unvoicedSegment (seconds, 0.0); };

    return { {
        silence (0.2),
        note (e4, 0.6, a),
        consonant (Consonant::plosive, gapSeconds),
        note (g4, 0.6, e),
        consonant (Consonant::fricative, gapSeconds),
        note (a4 + sharpCents, 0.8, o),
        breath (0.1),
        note (g4, 0.5, a),
        syllable (g4, c5, 0.35, a),
        vibrato (c5, 1.2, 40.0, 5.5, 1.0, a),
        breath (0.4),
        note (a4, 0.5, e),
        consonant (Consonant::plosive, gapSeconds),
        syllable (g4 - scoopCents, g4, 0.1, o),
        note (g4, 0.4, o),
        consonant (Consonant::fricative, gapSeconds),
        note (e4, 0.5, a),
        consonant (Consonant::plosive, gapSeconds),
        note (d4, 0.5, e),
        breath (gapSeconds),
        vibrato (c4, 0.8, 30.0, 5.0, 0.8, o),
        silence (0.4),
    } };
}

Segment consonant (Consonant kind, double seconds)
{
    auto segment = unvoicedSegment (seconds, 1.0);
    segment.consonant = kind;
    return segment;
}

namespace
{
/** Uniform draws for sungWords: splitmix64, so the line depends on its seed alone. */
class LineDice
{
public:
    explicit LineDice (uint32_t seed)
        : state (seed)
    {
    }

    double between (double low, double high) { return low + (high - low) * unit(); }
    int below (int count) { return std::min (count - 1, (int) (unit() * count)); }
    bool chance (double share) { return unit() < share; }

private:
    double unit()
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return (double) (z >> 11) * 0x1.0p-53;
    }

    uint64_t state;
};

enum class Onset
{
    stop,
    hiss,
    nasal,
    legato
};

// The rhythm of the words: most syllables short, a few held.
constexpr double shortSyllableShare = 0.8;
constexpr double scoopShare = 1.0 / 3.0;
constexpr double vibratoFromSeconds = 1.0;
constexpr double wordsVibratoCents = 30.0;
constexpr double wordsVibratoHz = 5.5;
constexpr double scoopSeconds = 0.1;
constexpr double legatoSeconds = 0.06;
constexpr int fewestSyllables = 5;
constexpr int mostSyllables = 9;
constexpr std::array<int, 7> majorScaleSteps { 0, 200, 400, 500, 700, 900, 1100 };

/** The notes of the major scale on tonicCents within [lowest, highest]. */
std::vector<double> scaleNotes (double tonicCents, double lowest, double highest)
{
    std::vector<double> notes;
    for (auto octave = tonicCents - 2400.0; octave <= highest; octave += 1200.0)
        for (const auto step : majorScaleSteps)
            if (octave + step >= lowest && octave + step <= highest)
                notes.push_back (octave + step);
    return notes;
}

double noteOffset (LineDice& dice, double lowCents, double highCents)
{
    const auto size = dice.between (lowCents, highCents);
    return dice.chance (0.5) ? size : -size;
}
} // namespace

Contour sungWords (const Words& words)
{
    LineDice dice (words.seed);
    const auto tonic = 100.0 * std::round (words.lowestCents / 100.0) + 100.0 * dice.below (12);
    const auto notes = scaleNotes (tonic, words.lowestCents, words.highestCents);
    if (notes.size() < 2)
        throw std::invalid_argument ("testvoice: a line of words needs a range of at least a tone");

    Contour contour;
    auto& line = contour.segments;
    auto degree = dice.below ((int) notes.size());
    auto vowel = 0;
    const auto breath = [&dice] { return unvoicedSegment (dice.between (0.35, 0.6), 1.0); };

    for (int phrase = 0; phrase < words.numPhrases; ++phrase)
    {
        line.push_back (breath());
        const auto numSyllables = fewestSyllables + dice.below (mostSyllables - fewestSyllables + 1);
        for (int syllable = 0; syllable < numSyllables; ++syllable)
        {
            degree = std::clamp (degree + dice.below (5) - 2, 0, (int) notes.size() - 1);
            vowel = (vowel + 1 + dice.below (numSpokenVowels - 1)) % numSpokenVowels;
            const auto seconds = dice.chance (shortSyllableShare) ? dice.between (0.2, 0.5) : dice.between (0.6, 1.2);
            const auto hasVibrato = seconds >= vibratoFromSeconds;
            const auto offset = hasVibrato ? noteOffset (dice, 35.0, 45.0) : noteOffset (dice, 12.0, 45.0);
            const auto cents = notes[(size_t) degree] + (words.onPitch ? 0.0 : offset);
            const auto onset = syllable == 0 ? (Onset) dice.below (3) : (Onset) dice.below (4);

            switch (onset)
            {
                case Onset::stop:
                    line.push_back (consonant (Consonant::plosive, dice.between (0.03, 0.08)));
                    break;
                case Onset::hiss:
                    line.push_back (consonant (Consonant::fricative, dice.between (0.06, 0.12)));
                    break;
                case Onset::nasal:
                    line.push_back ({ dice.between (0.05, 0.08), cents, cents, 0.0, wordsVibratoHz, 0.6, true, hum });
                    break;
                case Onset::legato:
                    line.push_back ({ legatoSeconds, line.back().endCents, cents, 0.0, wordsVibratoHz, 1.0, true, vowel });
                    break;
            }

            auto held = seconds;
            if ((onset == Onset::stop || onset == Onset::hiss) && dice.chance (scoopShare))
            {
                const auto from = cents - dice.between (80.0, 150.0);
                line.push_back ({ scoopSeconds, from, cents, 0.0, wordsVibratoHz, 1.0, true, vowel });
                held -= scoopSeconds;
            }
            line.push_back ({ held, cents, cents, hasVibrato ? wordsVibratoCents : 0.0, wordsVibratoHz, 1.0, true, vowel });
        }
    }
    line.push_back (breath());
    return contour;
}

std::vector<float> synthesise (const Contour& contour, const VoiceSettings& settings)
{
    validate (contour, settings);

    const auto sampleRate = settings.sampleRate;
    const auto spans = layOut (contour);
    const auto numSamples = (size_t) std::llround (contour.totalSeconds() * sampleRate);

    auto voice = singVowels (spans, numSamples, settings.vowel, sampleRate);
    const auto peak = applyEnvelopes (voice, spans, settings);

    const auto voiceGain = peak > 0.0 ? settings.level / peak : 0.0;
    const auto breathGain = settings.breathLevel * settings.level * bandNormalisingGain (sampleRate, breathCentreHz, breathQ);
    const auto breathStep = 1.0 / (breathRampSeconds * sampleRate);
    auto breathFilter = Biquad::bandPass (sampleRate, breathCentreHz, breathQ);
    Noise noise (settings.seed);
    auto breathFade = 0.0;
    SpanCursor cursor (spans);
    Consonants consonants (settings);
    std::vector<float> output (numSamples);

    for (size_t n = 0; n < numSamples; ++n)
    {
        const auto t = (double) n / sampleRate;
        const auto& span = cursor.at (t);
        const auto target = span.segment->consonant == Consonant::breath ? span.segment->level : 0.0;
        breathFade = target > breathFade ? std::min (target, breathFade + breathStep)
                                         : std::max (target, breathFade - breathStep);

        const auto breath = breathFilter.process (noise.next()) * breathGain * breathFade;
        output[n] = (float) (voice[n] * voiceGain + breath + consonants.at (span, t));
    }

    return output;
}

} // namespace testvoice
