-- WAV files for the Ardour test's scripts: reading PCM or float WAVs (what
-- lumisola-voice and lumisola-render write) and writing 32-bit float ones.
-- Loaded with require; returns the module table.

local wav = {}

-- All channels of a WAV file: returns { [1] = {...}, [2] = {...} } with
-- 1-based sample arrays, the number of frames and the sample rate.
function wav.read (path)
	local f = assert (io.open (path, "rb"))
	local d = f:read ("a")
	f:close ()
	assert (d:sub (1, 4) == "RIFF" and d:sub (9, 12) == "WAVE", path .. ": not a WAV file")
	local p, format, channels, rate, bits, data_at, data_size = 13
	while p + 8 <= #d do
		local id, size = d:sub (p, p + 3), string.unpack ("<I4", d, p + 4)
		if id == "fmt " then
			format, channels, rate = string.unpack ("<I2I2I4", d, p + 8)
			bits = string.unpack ("<I2", d, p + 22)
			if format == 0xFFFE then -- WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
				format = string.unpack ("<I2", d, p + 32)
			end
		elseif id == "data" then
			data_at, data_size = p + 8, math.min (size, #d - p - 7)
		end
		p = p + 8 + size + (size % 2)
	end
	assert (format and data_at, path .. ": no fmt or data chunk")
	assert (format == 1 or (format == 3 and bits == 32), path .. ": neither PCM nor 32-bit float")
	local bytes = bits // 8
	local frame = bytes * channels
	local frames = data_size // frame
	local code = (format == 3) and "<f" or ({ "<i1", "<i2", "<i3", "<i4" })[bytes]
	local scale = (format == 3) and 1.0 or 2.0 ^ (bits - 1)
	local out = {}
	for c = 1, channels do
		local x, at = {}, data_at + (c - 1) * bytes
		for i = 1, frames do
			x[i] = string.unpack (code, d, at) / scale
			at = at + frame
		end
		out[c] = x
	end
	return out, frames, rate
end

-- Writes the given channels (1-based sample arrays of equal length) as a
-- 32-bit float WAV file.
function wav.write (path, channels, rate)
	local n, k = #channels[1], #channels
	local parts = {
		"RIFF", string.pack ("<I4", 4 + 24 + 8 + n * k * 4), "WAVE",
		"fmt ", string.pack ("<I4I2I2I4I4I2I2", 16, 3, k, rate, rate * k * 4, k * 4, 32),
		"data", string.pack ("<I4", n * k * 4)
	}
	local code = "<" .. string.rep ("f", k)
	local frame = {}
	for i = 1, n do
		for c = 1, k do
			frame[c] = channels[c][i]
		end
		parts[#parts + 1] = string.pack (code, table.unpack (frame, 1, k))
	end
	local f = assert (io.open (path, "wb"))
	f:write (table.concat (parts))
	f:close ()
end

return wav
