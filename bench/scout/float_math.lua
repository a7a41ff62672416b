local function newton_sqrt(x)
  local g = x / 2.0
  for _ = 1, 12 do g = (g + x / g) / 2.0 end
  return g
end
local function integrate(steps)
  local h = 1.0 / steps
  local s = 0.0
  for i = 1, steps do
    local x = (i - 0.5) * h
    s = s + 4.0 / (1.0 + x * x)
  end
  return s * h
end
local total = 0.0
for _ = 1, @N@ do
  total = total + integrate(50)
  for i = 1, 10 do total = total + newton_sqrt(i + 0.0) end
end
print(math.floor(total * 1000))
