local function sieve(n)
  local flags = {}
  for i = 1, n do flags[i] = true end
  local count = 0
  for i = 1, n do
    if i > 1 and flags[i] then
      count = count + 1
      local j = i * i
      while j <= n do flags[j] = false; j = j + i end
    end
  end
  return count
end
local total = 0
for _ = 1, @N@ do total = total + sieve(1000) end
print(total)
