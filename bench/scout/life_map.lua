local offsets = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}
local seed = {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {1, 2}, {10, 10}, {11, 10}, {12, 10}, {12, 9}, {11, 8}, {20, 3}, {21, 3}, {22, 3}}
local function key(x, y) return x .. "," .. y end
local function step(live)
  local counts = {}
  for _, cell in pairs(live) do
    for _, d in ipairs(offsets) do
      local x, y = cell[1] + d[1], cell[2] + d[2]
      local k = key(x, y)
      local c = counts[k]
      if c then c.n = c.n + 1 else counts[k] = {x = x, y = y, n = 1} end
    end
  end
  local next_live = {}
  for k, c in pairs(counts) do
    if c.n == 3 or (c.n == 2 and live[k]) then next_live[k] = {c.x, c.y} end
  end
  return next_live
end
local function count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end
local function bounds(live)
  local lo, hi
  for _, cell in pairs(live) do
    if lo then
      lo = {math.min(lo[1], cell[1]), math.min(lo[2], cell[2])}
      hi = {math.max(hi[1], cell[1]), math.max(hi[2], cell[2])}
    else
      lo = {cell[1], cell[2]}
      hi = {cell[1], cell[2]}
    end
  end
  return lo, hi
end
local total = 0
local live, lo, hi
for _ = 1, @N@ do
  live = {}
  for _, cell in ipairs(seed) do live[key(cell[1], cell[2])] = {cell[1], cell[2]} end
  for _ = 1, 8 do
    live = step(live)
    total = total + count(live)
  end
  lo, hi = bounds(live)
  total = total + hi[1] - lo[1] + hi[2] - lo[2]
end
print(total .. " " .. count(live) .. " " .. lo[1] .. "x" .. lo[2] .. " " .. hi[1] .. "x" .. hi[2])
