local function popcount(n)
  local c = 0
  while n ~= 0 do
    c = c + (n & 1)
    n = n >> 1
  end
  return c
end
local function reverse16(n)
  local r = 0
  for _ = 1, 16 do
    r = (r << 1) | (n & 1)
    n = n >> 1
  end
  return r
end
local function next_rand(x)
  x = x ~ ((x & 262143) << 13)
  x = x ~ (x >> 17)
  x = x ~ ((x & 67108863) << 5)
  return x & 2147483647
end
local check, seed, x = 0, 2463534
for _ = 1, @N@ do
  x = seed
  for i = 1, 20 do
    x = next_rand(x)
    local g = x ~ (x >> 1)
    check = check + popcount(x) + (reverse16(x & 65535) & 255) + (g & 15)
  end
  seed = seed + 1
end
print(check .. " " .. x .. " " .. string.format("%08X", x))
