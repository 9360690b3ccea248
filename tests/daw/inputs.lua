-- The Ardour test's input files, made from a mono test voice:
--
--   ardour7-lua inputs.lua VOICE TAKE MONO_IN STEREO_IN
--
-- TAKE is the voice after a quarter second of silence, as a recorded take
-- starts; the silence also covers Ardour's latency pre-roll (see rig.line_up).
-- MONO_IN and STEREO_IN are what LUMISOLA's stereo input receives from a mono
-- track (the take, and silence on the second input, which Ardour leaves
-- unconnected under strict I/O) and from a stereo track (the take on both),
-- for lumisola-render to make the references from.

local wav = require ("wav")

local voice_path, take_path, mono_path, stereo_path = arg[1], arg[2], arg[3], arg[4]
assert (voice_path and take_path and mono_path and stereo_path, "usage: inputs.lua VOICE TAKE MONO_IN STEREO_IN")

local voice, n, rate = wav.read (voice_path)
assert (#voice == 1, voice_path .. ": the voice must be mono")
local lead_in = rate // 4

local take, silence = {}, {}
for i = 1, lead_in + n do
	take[i] = (i > lead_in) and voice[1][i - lead_in] or 0.0
	silence[i] = 0.0
end

wav.write (take_path, { take }, rate)
wav.write (mono_path, { take, silence }, rate)
wav.write (stereo_path, { take, take }, rate)
print (string.format ("INFO take: %d samples at %d Hz (%d of them leading silence)", #take, rate, lead_in))
