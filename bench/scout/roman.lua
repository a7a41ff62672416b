local numerals = {1000, "M", 900, "CM", 500, "D", 400, "CD", 100, "C", 90, "XC", 50, "L", 40, "XL", 10, "X", 9, "IX", 5, "V", 4, "IV", 1, "I"}
local digit_values = {I = 1, V = 5, X = 10, L = 50, C = 100, D = 500, M = 1000}
local function to_roman(n)
  local out = ""
  for k = 1, #numerals, 2 do
    local v, s = numerals[k], numerals[k + 1]
    while n >= v do out = out .. s; n = n - v end
  end
  return out
end
local function from_roman(s)
  local total, prev = 0, 0
  for i = #s, 1, -1 do
    local v = digit_values[string.sub(s, i, i)]
    if v < prev then total = total - v else total = total + v; prev = v end
  end
  return total
end
local check, r = 0
for _ = 1, @N@ do
  for i = 1, 40 do
    r = to_roman(i * 97)
    check = check + #r + from_roman(r)
  end
end
print(check .. " " .. r)
