local function make_counter(start, step)
  local c = {n = start}
  function c.bump() c.n = c.n + step; return c.n end
  function c.reset() c.n = start; return c.n end
  return c
end
local function make_adder(k)
  return function(x) return x + k end
end
local check, counters = 0
for _ = 1, @N@ do
  counters = {}
  for i = 1, 5 do counters[#counters + 1] = make_counter(i * 10, i) end
  for rnd = 1, 10 do
    for _, c in ipairs(counters) do check = check + c.bump() end
  end
  for _, c in ipairs(counters) do
    if c.n % 2 == 1 then c.reset() end
    check = check + c.n
  end
  local adders = {}
  for i = 1, 4 do adders[#adders + 1] = make_adder(i) end
  for _, a in ipairs(adders) do check = check + a(100) end
end
print(check .. " " .. counters[5].n)
