-- Loads, in a fresh ardour7-lua process, a session that session.lua saved
-- after turning one of LUMISOLA's knobs, and checks that the knob came back:
--
--   ardour7-lua recall.lua SESSION_DIR TAKE OUT NAME=VALUE
--
-- Prints "RESULT NAME after reloading: ..." with PASS or FAIL, then plays
-- TAKE through the reloaded session again and records the master bus in OUT,
-- so that the check can hear whether the knob reached the sound as well.

local rig = require ("rig")

local dir, take_path, out_path, setting = arg[1], arg[2], arg[3], arg[4]
assert (dir and take_path and out_path and setting, "usage: recall.lua SESSION_DIR TAKE OUT NAME=VALUE")
local name, value = rig.parse_setting (setting)

local take, rate = rig.read_take (take_path)
rig.start_engine ()
assert (load_session (dir, dir:match ("([^/]+)$")), "cannot load the session in " .. dir)

local track = Session:route_by_name ("Voice")
assert (not track:isnil (), "the session has no Voice track")
local fx = track:nth_plugin (0)
assert (rig.is_lumisola (fx, "vst3"), "LUMISOLA.vst3 is not the Voice track's first plug-in")

-- A 0..100 knob moves in steps of 1/100 of the normalised range; within half
-- a step, it shows the value it was turned to.
local got, refs = ARDOUR.LuaAPI.get_processor_param (fx, rig.parameter_index (fx, name), true)
assert (refs[3], "cannot read " .. name) -- the last argument comes back as whether it worked
got = got * 100
print (string.format ("RESULT %s after reloading: turned to %d, reads %.2f %s", name, value, got,
	math.abs (got - value) < 0.5 and "PASS" or "FAIL"))

local singer = Session:route_by_name ("Singer")
assert (not singer:isnil (), "the session has no Singer bus")
local player = singer:nth_plugin (0)
assert (not player:isnil () and player:display_name () == rig.PLAYER, "the Singer bus has no player")
local recorder = Session:master_out ():nth_plugin (0)
assert (not recorder:isnil () and recorder:display_name () == rig.RECORDER, "the master bus has no recorder")

-- the player's memory is filled again rather than trusted to the saved session
rig.give_take (player, take)
local lead = rig.line_up (track, fx, player, take)
print ("INFO reloaded session: Ardour's latency " .. lead .. " samples")
rig.record (recorder, out_path, #take + rate // 4, rate)
print ("INFO reloaded session: master bus recorded in " .. out_path)

close_session ()
