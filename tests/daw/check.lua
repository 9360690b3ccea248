-- Judges what came out of Ardour's master bus against what lumisola-render
-- makes of the same input, and prints one RESULT line per recording with the
-- figures and PASS or FAIL:
--
--   ardour7-lua check.lua TAKE MONO MONO_REF STEREO STEREO_REF \
--                         RELOADED RELOADED_REF NAME=VALUE LV2_STEREO \
--                         SIDECHAINED LV2_SIDECHAINED TAKE_REF
--
-- MONO, STEREO and RELOADED are the master bus recordings of session.lua and
-- recall.lua with LUMISOLA.vst3, LV2_STEREO that of the stereo track with
-- LUMISOLA.lv2; SIDECHAINED and LV2_SIDECHAINED those of sidechain.lua, where
-- music played into LUMISOLA's side-chain input and must not be heard.
-- TAKE_REF is the render of the take alone, as LUMISOLA Mono processes it.
-- TAKE is the mono take the tracks played; MONO_REF and STEREO_REF are the
-- renders of what LUMISOLA's input gets on a mono track ([take, silence]) and
-- on a stereo track ([take, take]); RELOADED_REF renders [take, silence] with
-- the knob NAME at VALUE. Only the left channel is compared with the
-- references: the mono track's panner sends the same signal to both sides,
-- 3 dB down, and neither the correlations nor the residual (after the
-- best-fitting gain) care about the level. The LV2 build is also compared with
-- the VST3 build's recording on the stereo track, sample for sample, on both
-- channels and at the same level.

local wav = require ("wav")

-- LUMISOLA gives the voice back 30 ms later and reports that to the host. A
-- host that left the latency out would deliver the voice 30 ms late; one that
-- counted it twice, 30 ms early.
local LATENCY_SECONDS = 0.030

-- Limits, with the figures the test measures against them. Ardour runs the
-- same processor as lumisola-render, so a recording matches its reference to
-- the last bit on a stereo track and, but for the panner's gain, on a mono
-- one: what is left after taking out the reference is -150 dB or less.
-- Another setting leaves far more (-32 dB for SPACE 60 instead of 30), though
-- its correlation with the reference is still 0.9997, too close to 1 to judge
-- by. 30 ms off, the sung notes no longer line up (correlation about -0.2).
-- The dry take resembles the processed voice (0.96 at the default settings),
-- as the voice processed with ECHO 73 resembles the default-settings
-- reference (0.97), but neither comes near a match.
local MIN_LEVEL = 0.25          -- recording RMS / take RMS: 0.57 on a mono track, 0.80 on a stereo one
local MAX_RESIDUAL_DB = -60     -- left after taking out the reference, lined up
local MAX_CORR_SHIFTED = 0.5    -- with the reference, 30 ms early or late
local MAX_CORR_DRY = 0.99       -- with the dry take, lined up
local MAX_CORR_BEFORE = 0.99    -- with the default-settings reference, after a knob was turned
-- Both builds wrap the same processor, and Ardour hands them the same blocks:
-- the LV2 build's recording is the VST3 build's to the last bit (-200 dB, the
-- floor), as it is the reference's. The limit leaves room for float rounding
-- only: one more rounding of every sample, such as the mono track's panner
-- gain, leaves -152 dB; ECHO one step (1 of 100) away leaves -53 dB, the
-- voice one sample off -17 dB, the two channels swapped -30 dB.
local MAX_DIFFERENCE_SAME_DB = -120 -- the LV2 build against the reference and the VST3 build

local take_path, mono_path, mono_ref_path, stereo_path, stereo_ref_path, reloaded_path, reloaded_ref_path, setting, lv2_stereo_path,
	sidechained_path, lv2_sidechained_path, take_ref_path = table.unpack (arg, 1, 12)
assert (take_ref_path, "usage: check.lua TAKE MONO MONO_REF STEREO STEREO_REF RELOADED RELOADED_REF NAME=VALUE LV2_STEREO SIDECHAINED LV2_SIDECHAINED TAKE_REF")

local take, n, rate = wav.read (take_path)
take = take[1]
local shift = math.floor (LATENCY_SECONDS * rate + 0.5)

local function all_finite (channels)
	for _, x in ipairs (channels) do
		for i = 1, #x do
			local v = x[i]
			if v ~= v or v == math.huge or v == -math.huge then
				return false
			end
		end
	end
	return true
end

local function rms (x)
	local s = 0
	for i = 1, n do
		s = s + x[i] * x[i]
	end
	return math.sqrt (s / n)
end

-- Normalised correlation of y, moved earlier by lag samples, with r over the
-- take's length: 1 for the same signal at any level, about 0 for unrelated ones.
local function corr (y, r, lag)
	local yr, yy, rr = 0, 0, 0
	for i = math.max (1, 1 - lag), math.min (n, #y - lag) do
		local a, b = y[i + lag], r[i]
		yr = yr + a * b
		yy = yy + a * a
		rr = rr + b * b
	end
	if yy == 0 or rr == 0 then
		return 0
	end
	return yr / math.sqrt (yy * rr)
end

-- What is left of y after taking out the best-fitting multiple of r, in dB
-- relative to y (floored at -200 dB, where the two are the same to the last bit).
local function residual_db (y, r)
	local yr, rr, yy = 0, 0, 0
	for i = 1, n do
		yr = yr + y[i] * r[i]
		rr = rr + r[i] * r[i]
		yy = yy + y[i] * y[i]
	end
	local g = (rr > 0) and yr / rr or 0
	local e = 0
	for i = 1, n do
		local d = y[i] - g * r[i]
		e = e + d * d
	end
	return 10 * math.log ((yy > 0) and math.max (e / yy, 1e-20) or 1, 10)
end

-- What is left of y after taking out r as it is, without fitting a gain, over
-- the first count samples, in dB relative to y (floored at -200 dB, where the
-- two are the same to the last bit): the level counts as well as the shape.
local function difference_db (y, r, count)
	local e, yy = 0, 0
	for i = 1, count do
		local d = y[i] - r[i]
		e = e + d * d
		yy = yy + y[i] * y[i]
	end
	return 10 * math.log ((yy > 0) and math.max (e / yy, 1e-20) or 1, 10)
end

-- Reads a recording; nil and the reason when it is missing or unusable.
local function read_recording (path)
	local ok, channels, frames, recording_rate = pcall (wav.read, path)
	if not ok then
		return nil, "no recording"
	end
	if recording_rate ~= rate or frames < n + shift then
		return nil, string.format ("%d samples at %d Hz, not at least %d at %d", frames, recording_rate, n + shift, rate)
	end
	return channels
end

-- The checks every recording must pass; returns the figures and the failures.
local function judge (label, path, ref)
	local channels, why = read_recording (path)
	if not channels then
		return label .. ": " .. path, { why }
	end
	local y = channels[1]
	local fails = {}
	local finite = all_finite (channels)
	if not finite then
		fails[#fails + 1] = "not finite"
		return label .. ": samples that are no number", fails
	end
	local level, take_level = rms (y), rms (take)
	local c0, late, early, dry = corr (y, ref, 0), corr (y, ref, shift), corr (y, ref, -shift), corr (y, take, 0)
	local residual = residual_db (y, ref)
	if not (level >= MIN_LEVEL * take_level) then fails[#fails + 1] = "too quiet" end
	if not (residual <= MAX_RESIDUAL_DB) then fails[#fails + 1] = "not the reference" end
	if not (late <= MAX_CORR_SHIFTED and early <= MAX_CORR_SHIFTED) then fails[#fails + 1] = "shifted by the latency" end
	if not (dry <= MAX_CORR_DRY) then fails[#fails + 1] = "too close to the dry take" end
	local text = string.format ("%s: rms %.4f (take %.4f), corr(ref,0)=%.4f (residual %.1f dB) corr(ref,+%d)=%.2f corr(ref,-%d)=%.2f corr(dry,0)=%.3f",
		label, level, take_level, c0, residual, shift, late, shift, early, dry)
	return text, fails, y
end

local function report (text, fails)
	print ("RESULT " .. text .. " " .. ((#fails == 0) and "PASS" or ("FAIL (" .. table.concat (fails, ", ") .. ")")))
end

local mono_ref = wav.read (mono_ref_path)[1]
local stereo_ref = wav.read (stereo_ref_path)[1]
local reloaded_ref = wav.read (reloaded_ref_path)[1]

-- Mono track: also whether LUMISOLA's second input was silent, as the
-- reference assumes, rather than a copy of the first.
do
	local text, fails, y = judge ("mono track", mono_path, mono_ref)
	if y then
		local silent, copied = residual_db (y, mono_ref), residual_db (y, stereo_ref)
		text = text .. string.format ("; residual with [take, take] as the input %.1f dB", copied)
		if not (silent < copied) then fails[#fails + 1] = "second input not silent" end
	end
	report (text, fails)
end

report (judge ("stereo track", stereo_path, stereo_ref))

-- The reloaded session, with the knob turned: the sound follows the setting.
do
	local text, fails, y = judge ("reloaded mono track (" .. setting .. ")", reloaded_path, reloaded_ref)
	if y then
		local before = corr (y, mono_ref, 0)
		text = text .. string.format ("; corr(default-settings ref,0)=%.3f", before)
		if not (before <= MAX_CORR_BEFORE) then fails[#fails + 1] = "sounds as before the setting" end
	end
	report (text, fails)
end

-- The stereo track with LUMISOLA.lv2: it passes what the VST3 build passes,
-- and it sounds exactly as the VST3 build on the same track, on both channels
-- and over the whole recording, the tail included. That it is lined up shows
-- that Ardour took in the latency the LV2 build reports, as it does the VST3's.
do
	local text, fails, y = judge ("LV2 stereo track", lv2_stereo_path, stereo_ref)
	if y then
		local to_ref = difference_db (y, stereo_ref, n)
		text = text .. string.format ("; difference from the reference %.1f dB", to_ref)
		if not (to_ref <= MAX_DIFFERENCE_SAME_DB) then fails[#fails + 1] = "not the reference to float rounding" end
		local lv2, frames = wav.read (lv2_stereo_path)
		local vst3, why = read_recording (stereo_path)
		if not vst3 then
			fails[#fails + 1] = "no VST3 recording to compare with (" .. why .. ")"
		elseif #vst3[1] ~= frames then
			fails[#fails + 1] = "not as long as the VST3 recording"
		else
			local left, right = difference_db (lv2[1], vst3[1], frames), difference_db (lv2[2], vst3[2], frames)
			text = text .. string.format ("; difference from the VST3 build's recording %.1f dB left, %.1f dB right", left, right)
			if not (left <= MAX_DIFFERENCE_SAME_DB and right <= MAX_DIFFERENCE_SAME_DB) then
				fails[#fails + 1] = "does not sound as the VST3 build"
			end
		end
	end
	report (text, fails)
end

-- The tracks whose side-chain input carried the backing music: the voice
-- comes out as without it, so nothing of the music reached the output.
report (judge ("side-chained mono track", sidechained_path, mono_ref))
report (judge ("LV2 side-chained mono track", lv2_sidechained_path, wav.read (take_ref_path)[1]))
