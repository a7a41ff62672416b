local nums = {}
for i = 1, 40 do nums[#nums + 1] = i * 7 % 23 end
local function process(src)
  local b = {}
  for _, x in ipairs(src) do
    if x % 2 ~= 1 then b[#b + 1] = x end
  end
  for i = 1, #b do b[i] = b[i] * 3 end
  local s = 0
  for _, x in ipairs(b) do
    if x > 20 then s = s + x end
  end
  return s
end
local total = 0
for _ = 1, @N@ do total = total + process(nums) end
print(total)
