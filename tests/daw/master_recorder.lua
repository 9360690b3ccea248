ardour {
	["type"]    = "dsp",
	name        = "LUMISOLA Test Recorder",
	category    = "Utility",
	license     = "MIT",
	author      = "LUMISOLA tests",
	description = [[Passes its input through and, while the transport rolls, writes the first
two channels into this instance's shared memory at the transport position: float[0] = the
capacity in samples per channel, then channel 1, then channel 2. The session script
allocates the memory and reads it back once the transport has stopped.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	local tape = self:shmem ():to_float (0) -- nil until the session script allocates it
	if not tape or not Session:transport_rolling () then
		return
	end
	local capacity = math.floor (tape:array ()[1]) -- array () makes the memory indexable
	local position = Session:transport_sample ()
	local skip = math.max (0, -position)
	local n = math.min (n_samples, capacity - position) - skip
	if n <= 0 then
		return
	end
	for c = 1, math.min (2, #ins) do
		ARDOUR.DSP.copy_vector (tape:offset (1 + (c - 1) * capacity + position + skip), ins[c]:offset (skip), n)
	end
end
