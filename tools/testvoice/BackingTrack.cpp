/*
 * Renders the backing mix in double precision, bar by bar. Each bar takes the next chord of the
 * major or minor progression, and every enabled part adds its tones or hits into one shared buffer
 * through the add helpers. One Noise generator is shared by every hi-hat and snare hit in the
 * order they are laid down, so the samples depend on that call order as well as on the seed. An
 * optional sung melody goes on last. The whole mix is then scaled so its absolute peak equals
 * settings.level and converted to float.
 */
#include "testvoice/BackingTrack.h"

#include "testvoice/Noise.h"
#include "testvoice/VoiceSynth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace testvoice
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr int semitones = 12;
constexpr int beatsPerBar = 4;
constexpr double middleCHz = 261.6255653005986;

// Chord roots (semitones above the tonic) and whether each chord is minor.
struct Chord
{
    int root;
    bool minor;
};
constexpr std::array<Chord, 4> majorProgression { { { 0, false }, { 7, false }, { 9, true }, { 5, false } } };
constexpr std::array<Chord, 4> minorProgression { { { 0, true }, { 8, false }, { 3, false }, { 10, false } } };

constexpr double chordLevel = 0.12;
constexpr double chordHarmonics = 6;
constexpr double bassLevel = 0.35;
constexpr double kickLevel = 0.6;
constexpr double snareLevel = 0.3;
constexpr double hatLevel = 0.08;

// Equal temperament from middle C: hzOf (12) is about 523.25 Hz and hzOf (-24) about 65.4 Hz.
double hzOf (int semitonesFromMiddleC)
{
    return middleCHz * std::exp2 (semitonesFromMiddleC / (double) semitones);
}

/** Adds a note of a few harmonics (falling 1/h) that swells in and decays. */
void addTone (std::vector<double>& mix, double rate, double start, double length, double hz, double level, int harmonics, double decaySeconds)
{
    // The start is clamped at sample 0 and the end at the buffer's size, so a tone running past
    // the end is cut; when first >= last nothing is added.
    const auto first = (size_t) std::max (0.0, start * rate);
    const auto last = std::min (mix.size(), (size_t) ((start + length) * rate));
    const auto attack = 0.01 * rate;
    const auto release = 0.03 * rate;
    for (auto i = first; i < last; ++i)
    {
        const auto t = (double) (i - first);
        // Linear rise over 10 ms, linear fall over the last 30 ms before last, times an
        // exponential decay; at 48 kHz attack is 480 samples, so 240 samples in the rise is 0.5.
        const auto envelope = std::min ({ 1.0, t / attack, (double) (last - i) / release }) * std::exp (-t / (decaySeconds * rate));
        // Harmonics at or above 0.45 of the sample rate are skipped to stay below Nyquist; at 48
        // kHz that is 21600 Hz, so a 4000 Hz tone keeps only its first five.
        auto sample = 0.0;
        for (int h = 1; h <= harmonics; ++h)
            if (hz * h < 0.45 * rate)
                sample += std::sin (twoPi * hz * h * t / rate) / h;
        mix[i] += level * envelope * sample;
    }
}

void addKick (std::vector<double>& mix, double rate, double start)
{
    const auto first = (size_t) (start * rate);
    auto phase = 0.0;
    for (auto i = first; i < std::min (mix.size(), first + (size_t) (0.25 * rate)); ++i)
    {
        const auto t = (double) (i - first) / rate;
        // The phase is accumulated so the sweep stays continuous; the pitch falls from 120 Hz at
        // the hit toward 50 Hz with a 30 ms time constant, under a 120 ms amplitude decay over 250
        // ms.
        phase += twoPi * (50.0 + 70.0 * std::exp (-t / 0.03)) / rate;
        mix[i] += kickLevel * std::exp (-t / 0.12) * std::sin (phase);
    }
}

void addNoiseHit (std::vector<double>& mix, double rate, double start, double level, double decaySeconds, bool bright, Noise& noise)
{
    const auto first = (size_t) (start * rate);
    auto previous = 0.0;
    // A hit lasts six decay constants, where exp (-6) leaves about 0.25 %: 120 ms for a hi-hat
    // (0.02 s), 480 ms for a snare (0.08 s).
    for (auto i = first; i < std::min (mix.size(), first + (size_t) (6.0 * decaySeconds * rate)); ++i)
    {
        const auto t = (double) (i - first) / rate;
        const auto white = noise.next();
        // A first difference tilts the noise up for the hi-hat's hiss.
        const auto coloured = bright ? white - previous : white + 0.6 * std::sin (twoPi * 185.0 * t);
        previous = white;
        mix[i] += level * std::exp (-t / decaySeconds) * coloured;
    }
}
/** The test voice singing a tune of the key's scale, a note per beat,
    from the tonic above middle C (or the one below), mixed in. */
void addMelody (std::vector<double>& mix, const BackingSettings& settings, int tonicFromMiddleC, double beat)
{
    constexpr std::array<int, 7> majorSteps { 0, 2, 4, 5, 7, 9, 11 };
    constexpr std::array<int, 7> minorSteps { 0, 2, 3, 5, 7, 8, 10 };
    // Indexes into steps (scale degrees 0..6), cycled one per beat.
    constexpr std::array<int, 16> tune { 0, 2, 4, 2, 4, 5, 4, 2, 1, 3, 2, 1, 0, 6, 1, 0 };
    constexpr double melodyLevel = 0.25;
    const auto& steps = settings.minor ? minorSteps : majorSteps;

    std::vector<std::pair<double, double>> notes;
    for (auto time = 0.0; time < settings.seconds; time += beat)
    {
        const auto degree = tune[notes.size() % tune.size()];
        // 6000 cents is middle C, so with C as tonic degree 2 of a major key sings 6400; each note
        // lasts 0.9 of a beat.
        notes.push_back ({ 6000.0 + 100.0 * (tonicFromMiddleC + steps[(size_t) degree]), 0.9 * beat });
    }
    VoiceSettings voice;
    voice.sampleRate = settings.sampleRate;
    voice.seed = settings.seed;
    const auto sung = synthesise (melody (notes, 0.1 * beat), voice);
    // Only the overlap of the sung line and the mix is added, whichever is longer.
    for (size_t i = 0; i < std::min (sung.size(), mix.size()); ++i)
        mix[i] += melodyLevel * sung[i];
}
} // namespace

int keyEntryOf (int tonic, bool minor)
{
    constexpr int relativeMajorAbove = 3;
    // A minor key moves up three semitones to its relative major; the double modulo keeps a
    // negative tonic in 0..11. A minor: 9 + 3 = 12 gives 0, entry 1; E minor gives 7, entry 8.
    const auto majorTonic = ((minor ? tonic + relativeMajorAbove : tonic) % semitones + semitones) % semitones;
    return majorTonic + 1;
}

std::vector<float> synthesiseBacking (const BackingSettings& settings)
{
    const auto rate = settings.sampleRate;
    std::vector<double> mix ((size_t) (settings.seconds * rate), 0.0);
    const auto beat = 60.0 / settings.beatsPerMinute;
    const auto bar = beatsPerBar * beat;
    const auto& progression = settings.minor ? minorProgression : majorProgression;
    Noise noise (settings.seed);

    // The tonic in the octave from the G below middle C up.
    const auto tonic = ((settings.tonic % semitones) + semitones) % semitones;
    // Pitch classes 8..11 drop an octave, so the tonic lies from -4 to 7 semitones around middle
    // C; A (9) becomes -3.
    const auto tonicFromMiddleC = tonic > 7 ? tonic - semitones : tonic;

    // Bars start while their start is before the end; the last bar may be partial, and the helpers
    // clip it.
    for (int b = 0; b * bar < settings.seconds; ++b)
    {
        const auto barStart = b * bar;
        const auto& chord = progression[(size_t) (b % (int) progression.size())];
        // Chord roots more than 6 semitones up drop an octave to stay near the tonic: in C, V (7)
        // sits at -5 and vi (9) at -3.
        const auto root = tonicFromMiddleC + chord.root - (chord.root > 6 ? semitones : 0);
        if (settings.chords)
            for (const auto interval : { 0, chord.minor ? 3 : 4, 7 })
                addTone (mix, rate, barStart, bar, hzOf (root + interval), chordLevel, (int) chordHarmonics, 2.5);
        if (settings.bass)
            for (const auto beatInBar : { 0, 2 })
                addTone (mix, rate, barStart + beatInBar * beat, 2.0 * beat * 0.9, hzOf (root - 2 * semitones), bassLevel, 3, 0.6);
        if (settings.drums)
        {
            for (int eighth = 0; eighth < 2 * beatsPerBar; ++eighth)
                addNoiseHit (mix, rate, barStart + eighth * beat / 2.0, hatLevel, 0.02, true, noise);
            for (const auto beatInBar : { 0, 2 })
                addKick (mix, rate, barStart + beatInBar * beat);
            for (const auto beatInBar : { 1, 3 })
                addNoiseHit (mix, rate, barStart + beatInBar * beat, snareLevel, 0.08, false, noise);
        }
    }

    if (settings.melody)
        addMelody (mix, settings, tonicFromMiddleC, beat);

    auto peak = 0.0;
    for (const auto x : mix)
        peak = std::max (peak, std::abs (x));
    // A mix that is all zero, with every part left out, gets gain 0 and stays silent.
    const auto gain = peak > 0.0 ? settings.level / peak : 0.0;
    std::vector<float> out (mix.size());
    std::transform (mix.begin(), mix.end(), out.begin(), [gain] (double x) { return (float) (gain * x); });
    return out;
}
} // namespace testvoice
