ardour {
	["type"]    = "dsp",
	name        = "LUMISOLA Test Voice",
	category    = "Utility",
	license     = "MIT",
	author      = "LUMISOLA tests",
	description = [[Plays the test voice that the session script put into this instance's shared
memory (float[0] = length in samples, then the samples) on every output channel while the
transport rolls, silence otherwise. Ardour 7's Lua cannot import a file into a headless
session, so this stands in for a recorded region. Like Ardour's disk reader, it plays "Lead"
samples ahead of the transport, so that the latency compensation lines the voice up again.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Lead", min = 0, max = 192000, default = 0, integer = true, unit = "samples" } }
end

local function fill (out, voice, position, n_samples)
	local length = math.floor (voice:array ()[1]) -- array () makes the memory indexable
	local done = 0
	if position < 0 then
		done = math.min (-position, n_samples)
		ARDOUR.DSP.memset (out, 0, done)
	end
	local from = position + done
	if done < n_samples and from < length then
		local n = math.min (length - from, n_samples - done)
		ARDOUR.DSP.copy_vector (out:offset (done), voice:offset (1 + from), n)
		done = done + n
	end
	if done < n_samples then
		ARDOUR.DSP.memset (out:offset (done), 0, n_samples - done)
	end
end

function dsp_run (ins, outs, n_samples)
	local voice = self:shmem ():to_float (0) -- nil until the session script allocates it
	local rolling = Session:transport_rolling ()
	for c = 1, #outs do
		if voice and rolling then
			local position = Session:transport_sample () + math.floor (CtrlPorts:array ()[1])
			fill (outs[c], voice, position, n_samples)
		else
			ARDOUR.DSP.memset (outs[c], 0, n_samples)
		end
	end
end
