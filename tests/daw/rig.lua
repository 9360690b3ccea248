-- What the Ardour test's session scripts share: the headless engine, the
-- player of the take, LUMISOLA's parameters by name, and the recording of the
-- master bus. Loaded with require; returns the module table.

local wav = require ("wav")

local rig = {}

-- How Ardour names LUMISOLA, by plug-in format: what unique_id () gives back.
rig.LUMISOLA = {
	vst3 = "ABCDEF019182FAEB4372766E4C6D736C",        -- the VST3 processor class
	lv2 = "https://corvane.example/plugins/lumisola", -- the LV2 plug-in's URI
}
rig.PLAYER = "LUMISOLA Test Voice"                -- voice_player.lua
rig.RECORDER = "LUMISOLA Test Recorder"           -- master_recorder.lua

-- Ardour's engine without sound hardware: the Dummy backend, hidden unless asked for.
function rig.start_engine ()
	ARDOUR.config ():set_hide_dummy_backend (false)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "the Dummy backend does not start")
end

-- A new LUMISOLA instance of the given format (vst3 or lv2), or an error that
-- says why there is none.
function rig.new_lumisola (format)
	local fx
	if format == "vst3" then
		fx = ARDOUR.LuaAPI.new_plugin (Session, rig.LUMISOLA.vst3, ARDOUR.PluginType.VST3, "")
		assert (not fx:isnil (), "Ardour does not know LUMISOLA.vst3 (not in its VST3 path, or not scanned)")
	elseif format == "lv2" then
		fx = ARDOUR.LuaAPI.new_plugin (Session, rig.LUMISOLA.lv2, ARDOUR.PluginType.LV2, "")
		assert (not fx:isnil (), "Ardour does not know LUMISOLA.lv2 (not in its LV2_PATH, or its bundle does not load)")
	else
		error ("no LUMISOLA format " .. tostring (format) .. ": vst3 or lv2")
	end
	return fx
end

-- The take: a mono WAV file. Returns its samples (1-based) and sample rate.
function rig.read_take (path)
	local take, n, rate = wav.read (path)
	assert (#take == 1, path .. ": the take must be mono")
	return take[1], rate
end

-- Puts the take into the player's shared memory: float[0] holds the length,
-- the samples follow.
function rig.give_take (player, take)
	local n = #take
	local data = { n }
	for i = 1, n do
		data[i + 1] = take[i]
	end
	local shm = player:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:allocate (n + 1)
	shm:to_float (0):set_table (data, n + 1)
end

-- Ardour plays a track's regions ahead by the track's latency, so that what
-- comes out of the plug-ins lines up with the timeline. The player does the
-- same, with the latency Ardour works out for the track from what LUMISOLA
-- (fx) reports: when that is not the delay LUMISOLA really adds, the voice
-- comes out early or late, as it would from a region. Ardour settles that in its own time after a plug-in
-- is added or a session loaded, so this waits until it has. While the
-- transport stands at the start during Ardour's latency pre-roll, the player
-- plays the same stretch again and again, so that stretch must be silent in
-- the take. Returns the lead.
function rig.line_up (track, fx, player, take)
	local reported = fx:signal_latency ()
	for _ = 1, 100 do
		if track:signal_latency () == reported then
			break
		end
		assert (ARDOUR.LuaAPI.wait_for_process_callback (4, 10000), "Ardour's engine does not run")
	end
	local lead = track:signal_latency ()
	assert (lead == reported, "the track's latency never took in LUMISOLA's " .. reported .. " samples")
	assert (ARDOUR.LuaAPI.set_processor_param (player, 0, lead), "cannot set the player's lead")
	local silent = lead + 2 * Session:get_block_size ()
	for i = 1, math.min (silent, #take) do
		assert (take[i] == 0, "the take must start with at least " .. silent .. " samples of silence")
	end
	return lead
end

-- A knob setting written NAME=VALUE, e.g. ECHO=73: the name and the value.
function rig.parse_setting (setting)
	local name, value = setting:match ("^(%u+)=(%d+)$")
	assert (name, "a setting reads NAME=VALUE, e.g. ECHO=73, not " .. setting)
	return name, tonumber (value)
end

-- Whether proc is a LUMISOLA instance of the given format (vst3 or lv2).
function rig.is_lumisola (proc, format)
	return not proc:isnil () and not proc:to_insert ():isnil ()
		and proc:to_insert ():plugin (0):unique_id () == rig.LUMISOLA[format]
end

-- The index Ardour gives the plug-in parameter with this name.
function rig.parameter_index (proc, name)
	local plugin = proc:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == name then
			return i
		end
	end
	error (proc:display_name () .. " has no parameter " .. name)
end

-- A recorder, on the master bus.
function rig.add_recorder ()
	local recorder = ARDOUR.LuaAPI.new_plugin (Session, rig.RECORDER, ARDOUR.PluginType.Lua, "")
	assert (not recorder:isnil (), "the " .. rig.RECORDER .. " script is not in Ardour's script folder")
	assert (Session:master_out ():add_processor_by_index (recorder, -1, nil, true) == 0, "cannot add the recorder")
	return recorder
end

-- Plays the session from the start, in real time, and writes what the master
-- bus carries over [0, length) into a stereo float WAV file: the same samples
-- that Ardour's export writes. The export itself is not used: run headless,
-- Ardour 7.3 corrupts its heap during an export now and then and aborts (in
-- about one run of six, in a session without any plug-in as well).
function rig.record (recorder, path, length, rate)
	local shm = recorder:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:allocate (1 + 2 * length)
	local tape = shm:to_float (0)
	tape:set_table ({ length }, 1)

	local function wait_for (what, done)
		for _ = 1, 3000 do
			if done () then
				return
			end
			ARDOUR.LuaAPI.usleep (10000)
		end
		error ("Ardour's transport never " .. what)
	end
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for ("went to the start", function () return Session:transport_stopped () and Session:transport_sample () == 0 end)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	wait_for ("rolled to the end", function () return Session:transport_sample () >= length + Session:get_block_size () end)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for ("stopped", function () return Session:transport_stopped () end)

	local a = tape:array ()
	local left, right = {}, {}
	for i = 1, length do
		left[i] = a[1 + i]
		right[i] = a[1 + length + i]
	end
	wav.write (path, { left, right }, rate)
end

-- How Ardour maps the plug-in's inputs or outputs onto the track's channels,
-- e.g. "0,-" when only the first is connected.
function rig.map_text (map, count)
	local audio = ARDOUR.DataType ("audio")
	local r = {}
	for i = 0, count - 1 do
		local v = map:get (audio, i)
		r[#r + 1] = (v == ARDOUR.ChanMapping.Invalid) and "-" or tostring (v)
	end
	return table.concat (r, ",")
end

return rig
