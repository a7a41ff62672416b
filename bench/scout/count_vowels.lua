local text = "Programming languages are tools; Every tool shapes the hand that holds it. Use them wisely!"
local function count_vowels(s)
  local n = 0
  for i = 1, #s do
    if ("aeiouAEIOU"):find(s:sub(i, i), 1, true) then n = n + 1 end
  end
  return n
end
local total = 0
for _ = 1, @N@ do total = total + count_vowels(text) end
print(total)
