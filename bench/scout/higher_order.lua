local function mapf(f, blk)
  local out = {}
  for _, x in ipairs(blk) do out[#out + 1] = f(x) end
  return out
end
local function filter(pred, blk)
  local out = {}
  for _, x in ipairs(blk) do if pred(x) then out[#out + 1] = x end end
  return out
end
local function fold(f, acc, blk)
  for _, x in ipairs(blk) do acc = f(acc, x) end
  return acc
end
local function square(x) return x * x end
local function plus(a, b) return a + b end
local nums = {}
for i = 1, 40 do nums[#nums + 1] = i end
local check, small = 0
for _ = 1, @N@ do
  local squares = mapf(square, nums)
  local evens = filter(function(x) return x % 2 == 0 end, squares)
  small = filter(function(x) return x < 500 end, evens)
  check = check + fold(plus, 0, small) + fold(function(a, x) if x > a then return x else return a end end, 0, nums) + #evens
end
print(check .. " " .. #small)
