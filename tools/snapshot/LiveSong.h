#pragma once

#include "plugin/LumisolaProcessor.h"

#include <functional>

/** The demo song sung through a processor as a host plays it, so the window
    can be drawn at work: needle off centre, meter showing the level, the
    de-esser light lit when the song makes it light.

    The song goes through in blocks of one editor timer tick (33 ms at
    48 kHz), and after each block the caller reads the readouts as the
    editor's timer would. Message thread only.
*/
namespace livesong
{
constexpr double sampleRate = 48000.0;

/** The tick the picture shows: of the ticks where the voice is loud and the
    needle has a note, the one where the needle stands furthest from the
    centre, preferring ticks where the de-esser light is on. Found by playing
    the whole song once through a processor of its own with the factory
    settings; -1 when the song never has a note. */
int chooseTick();

/** Prepares processor and plays the song's first numTicks ticks through it,
    calling afterTick once after each. */
void play (LumisolaProcessor& processor, int numTicks, const std::function<void()>& afterTick);

/** Turns processor's Music input on, presses AUTO and plays the first
    second of a backing track in G major into it, the voice silent, calling
    afterTick once after each tick: AUTO is then part-way through listening
    to the music. */
void listenToMusic (LumisolaProcessor& processor, const std::function<void()>& afterTick);
} // namespace livesong
