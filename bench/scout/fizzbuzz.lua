local function fizzbuzz(n)
  local out = {}
  for i = 1, n do
    if i % 15 == 0 then out[#out + 1] = "FizzBuzz"
    elseif i % 3 == 0 then out[#out + 1] = "Fizz"
    elseif i % 5 == 0 then out[#out + 1] = "Buzz"
    else out[#out + 1] = tostring(i) end
  end
  return out
end
local chars = 0
for _ = 1, @N@ do
  for _, s in ipairs(fizzbuzz(30)) do chars = chars + #s end
end
print(chars)
