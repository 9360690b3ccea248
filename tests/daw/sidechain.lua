-- LUMISOLA on a voice track whose side-chain input carries a backing track,
-- as a singer sets AUTO up in Ardour to learn the key from the music:
--
--   ardour7-lua sidechain.lua FORMAT TAKE MUSIC SESSION_DIR OUT [KEY]
--
-- FORMAT is vst3 (LUMISOLA.vst3 and its "Music" input) or lv2 (LUMISOLA Mono
-- with Music input). The mono Voice track is made as the Add Track dialog
-- makes it, with strict I/O; LUMISOLA sits in its first slot with a
-- side-chain input added, as the pin connections window adds one. A "Singer"
-- bus plays TAKE (mono) into the track; a stereo "Band" bus plays MUSIC
-- (mono, on both sides) into the side-chain only, not to the master bus.
-- What the master bus carries is written to OUT, for check.lua to find the
-- voice alone in it.
--
-- With KEY (LV2 only, as the VST3's AUTO lives in its window): AUTO is
-- switched on before the transport rolls, and the script prints a RESULT
-- line that passes when AUTO ended with that KEY entry (1..12).

local rig = require ("rig")

local usage = "usage: sidechain.lua vst3|lv2 TAKE MUSIC SESSION_DIR OUT [KEY]"
local format, take_path, music_path, dir, out_path, expected_key = arg[1], arg[2], arg[3], arg[4], arg[5], tonumber (arg[6])
assert (format == "vst3" or format == "lv2", usage)
assert (take_path and music_path and dir and out_path, usage)
assert (not expected_key or format == "lv2", "AUTO is switched on in an LV2 session only")
local label = ((format == "lv2") and "LV2 " or "") .. "side-chained mono track"
local MUSIC_PLUGIN = rig.LUMISOLA.lv2 .. "#mono-music"
-- LUMISOLA's AUTO status output: done
local AUTO_DONE = 2

local take, rate = rig.read_take (take_path)
local music, music_rate = rig.read_take (music_path)
assert (music_rate == rate, "the music must have the take's sample rate")
rig.start_engine ()
assert (create_session (dir, dir:match ("([^/]+)$"), rate), "cannot create a session in " .. dir)

local order = ARDOUR.PresentationInfo.max_order
local singer = Session:new_audio_route (1, 1, nil, 1, "Singer", ARDOUR.PresentationInfo.Flag.AudioBus, order):front ()
local band = Session:new_audio_route (2, 2, nil, 1, "Band", ARDOUR.PresentationInfo.Flag.AudioBus, order):front ()
local track = Session:new_audio_track (1, 2, nil, 1, "Voice", order, ARDOUR.TrackMode.Normal, true):front ()
track:set_strict_io (true)

local function add_player (route, samples)
	local player = ARDOUR.LuaAPI.new_plugin (Session, rig.PLAYER, ARDOUR.PluginType.Lua, "")
	assert (not player:isnil (), "the " .. rig.PLAYER .. " script is not in Ardour's script folder")
	rig.give_take (player, samples)
	assert (route:add_processor_by_index (player, 0, nil, true) == 0, "cannot add a player")
	return player
end
local player = add_player (singer, take)
add_player (band, music)
local recorder = rig.add_recorder ()

local fx
if format == "vst3" then
	fx = rig.new_lumisola ("vst3")
else
	fx = ARDOUR.LuaAPI.new_plugin (Session, MUSIC_PLUGIN, ARDOUR.PluginType.LV2, "")
	assert (not fx:isnil (), "Ardour does not know " .. MUSIC_PLUGIN)
end
assert (track:add_processor_by_index (fx, 0, nil, true) == 0, "cannot insert LUMISOLA")
assert (track:add_sidechain (fx), "cannot add a side-chain input to LUMISOLA")
local insert = fx:to_insert ()
local sidechain = insert:sidechain_input ()
assert (not sidechain:isnil () and sidechain:n_ports ():n_audio () == 2, "the side-chain input has not two channels")

singer:output ():disconnect_all (nil)
band:output ():disconnect_all (nil)
track:input ():disconnect_all (nil)
assert (singer:output ():audio (0):connect (track:input ():audio (0):name ()) == 0, "cannot connect the singer")
for c = 0, 1 do
	assert (band:output ():audio (c):connect (sidechain:audio (c):name ()) == 0, "cannot connect the band to the side-chain")
end
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local lead = rig.line_up (track, fx, player, take)
print (string.format ("INFO %s: LUMISOLA.%s in %d/out %d, its inputs from channels %s (the track's, then the side-chain's); Ardour's latency %d samples",
	label, format, insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio (),
	rig.map_text (insert:input_map (0), insert:natural_input_streams ():n_audio ()), lead))

if expected_key then
	assert (ARDOUR.LuaAPI.set_processor_param (fx, rig.parameter_index (fx, "AUTO"), 1), "cannot switch AUTO on")
	ARDOUR.LuaAPI.wait_for_process_callback (2, 10000)
end

rig.record (recorder, out_path, math.max (#take, #music) + rate // 4, rate)
print ("INFO " .. label .. ": master bus recorded in " .. out_path)

if expected_key then
	local function reading (name)
		local value, refs = ARDOUR.LuaAPI.get_processor_param (fx, rig.parameter_index (fx, name), true)
		assert (refs[3], "cannot read " .. name)
		return value
	end
	local status, key = reading ("AUTO status"), reading ("AUTO key")
	print (string.format ("RESULT LV2 AUTO from the side-chain: status %d (done is %d), key %d (the music's %d) %s",
		status, AUTO_DONE, key, expected_key, (status == AUTO_DONE and key == expected_key) and "PASS" or "FAIL"))
end

close_session ()
