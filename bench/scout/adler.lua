local text = "Binary data: every byte counts, even the spaces between words, and the commas, and the final full stop of this line."
local function adler(data)
  local a, b = 1, 0
  for i = 1, #data do
    local byte = string.byte(data, i)
    a = (a + byte) % 65521
    b = (b + a) % 65521
  end
  return a + b
end
local function histogram(data)
  local counts = {}
  for i = 1, 256 do counts[i] = 0 end
  for i = 1, #data do
    local byte = string.byte(data, i)
    counts[byte + 1] = counts[byte + 1] + 1
  end
  return counts
end
local check, h, bin = 0
for _ = 1, @N@ do
  bin = text
  check = check + adler(bin)
  h = histogram(bin)
  check = check + h[33] + h[101] + #bin
end
print(check .. " " .. h[116] .. " " .. #bin)
