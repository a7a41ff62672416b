local function big_add(a, b)
  local out, carry = {}, 0
  for i = 1, math.max(#a, #b) do
    local s = carry + (a[i] or 0) + (b[i] or 0)
    out[#out + 1] = s % 10
    carry = s // 10
  end
  if carry > 0 then out[#out + 1] = carry end
  return out
end
local function big_mul_small(a, n)
  local out, carry = {}, 0
  for _, d in ipairs(a) do
    local p = d * n + carry
    out[#out + 1] = p % 10
    carry = p // 10
  end
  while carry > 0 do
    out[#out + 1] = carry % 10
    carry = carry // 10
  end
  return out
end
local function big_text(a)
  local s = ""
  for _, d in ipairs(a) do s = d .. s end
  return s
end
local function factorial(n)
  local r = {1}
  for i = 1, n do r = big_mul_small(r, i) end
  return r
end
local function fib(n)
  local a, b = {0}, {1}
  for _ = 1, n do
    local t = big_add(a, b)
    a = b
    b = t
  end
  return a
end
local function digit_sum(a)
  local s = 0
  for _, d in ipairs(a) do s = s + d end
  return s
end
local total = 0
local f, g
for _ = 1, @N@ do
  f = factorial(30)
  g = fib(90)
  total = total + digit_sum(f) + digit_sum(g) + #f + #big_text(g)
end
print(total .. " " .. big_text(f) .. " " .. big_text(g))
