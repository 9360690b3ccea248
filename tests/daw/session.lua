-- One Ardour session with LUMISOLA on a voice track, run headless by ardour7-lua:
--
--   ardour7-lua session.lua FORMAT LAYOUT TAKE SESSION_DIR OUT [NAME=VALUE]
--
-- FORMAT is vst3 or lv2: which of LUMISOLA's builds the session uses. LAYOUT
-- is mono or stereo: the track's inputs. The track is made as Ardour's Add
-- Track dialog makes it, with strict I/O, and LUMISOLA goes into its first
-- plug-in slot with its default settings. A "Singer" bus plays TAKE (a mono
-- WAV that starts with silence) into all of the track's inputs, as the take
-- would come from disk, and what the master bus carries from the start to a
-- quarter second past the end of the take is written to OUT (stereo float WAV).
-- With NAME=VALUE (VST3 only), LUMISOLA's knob NAME is then turned to VALUE
-- (0..100) and the session is saved, for recall.lua to load.

local rig = require ("rig")

local usage = "usage: session.lua vst3|lv2 mono|stereo TAKE SESSION_DIR OUT [NAME=VALUE]"
local format, layout, take_path, dir, out_path, setting = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
assert (format == "vst3" or format == "lv2", usage)
assert (layout == "mono" or layout == "stereo", usage)
assert (take_path and dir and out_path, usage)
-- the knob is turned through the VST3 parameter Ardour shows for it
assert (not setting or format == "vst3", "a knob is turned in a VST3 session only")
local channels = (layout == "stereo") and 2 or 1
-- what the INFO lines call this session's track: "mono track", "LV2 stereo track"
local label = ((format == "lv2") and "LV2 " or "") .. layout .. " track"

local take, rate = rig.read_take (take_path)
rig.start_engine ()
assert (create_session (dir, dir:match ("([^/]+)$"), rate), "cannot create a session in " .. dir)

local order = ARDOUR.PresentationInfo.max_order
local singer = Session:new_audio_route (channels, channels, nil, 1, "Singer", ARDOUR.PresentationInfo.Flag.AudioBus, order):front ()
local track = Session:new_audio_track (channels, 2, nil, 1, "Voice", order, ARDOUR.TrackMode.Normal, true):front ()
-- the Add Track dialog turns strict I/O on; a track made from Lua has it off
track:set_strict_io (true)

local player = ARDOUR.LuaAPI.new_plugin (Session, rig.PLAYER, ARDOUR.PluginType.Lua, "")
assert (not player:isnil (), "the " .. rig.PLAYER .. " script is not in Ardour's script folder")
rig.give_take (player, take)
assert (singer:add_processor_by_index (player, 0, nil, true) == 0, "cannot add the player")
local recorder = rig.add_recorder ()

local fx = rig.new_lumisola (format)
assert (track:add_processor_by_index (fx, 0, nil, true) == 0, "cannot insert LUMISOLA")
assert (rig.is_lumisola (track:nth_plugin (0), format), "LUMISOLA is not the track's first plug-in")

-- the singer reaches the track's inputs only, and the track listens to them
singer:output ():disconnect_all (nil)
track:input ():disconnect_all (nil)
for c = 0, channels - 1 do
	assert (singer:output ():audio (c):connect (track:input ():audio (c):name ()) == 0, "cannot connect the singer")
end
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local lead = rig.line_up (track, fx, player, take)
local insert = fx:to_insert ()
print (string.format ("INFO %s: %d input(s), strict I/O %s; LUMISOLA.%s in %d/out %d, its inputs from track channels %s, its outputs to %s; Ardour's latency %d samples",
	label, track:n_inputs ():n_audio (), tostring (track:strict_io ()), format,
	insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio (),
	rig.map_text (insert:input_map (0), 2), rig.map_text (insert:output_map (0), 2), lead))

rig.record (recorder, out_path, #take + rate // 4, rate)
print ("INFO " .. label .. ": master bus recorded in " .. out_path)

if setting then
	local name, value = rig.parse_setting (setting)
	-- Ardour shows a VST3 parameter's normalised value; LUMISOLA's knobs run 0..100
	assert (ARDOUR.LuaAPI.set_processor_param (fx, rig.parameter_index (fx, name), value / 100), "cannot turn " .. name)
	ARDOUR.LuaAPI.wait_for_process_callback (2, 10000)
	assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
	print (string.format ("INFO %s: %s turned to %d, session saved in %s", label, name, value, dir))
end

close_session ()
