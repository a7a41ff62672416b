local size = 12
local function seed_grid()
  local g = {}
  for r = 1, size do
    local row = {}
    for c = 1, size do
      row[#row + 1] = ((r * 7 + c * 5 + r * c) % 5 < 2) and 1 or 0
    end
    g[#g + 1] = row
  end
  return g
end
local function neighbours(g, r, c)
  local n = 0
  for _, dr in ipairs({-1, 0, 1}) do
    for _, dc in ipairs({-1, 0, 1}) do
      if dr ~= 0 or dc ~= 0 then
        local rr = (r + dr + size - 1) % size + 1
        local cc = (c + dc + size - 1) % size + 1
        n = n + g[rr][cc]
      end
    end
  end
  return n
end
local function step(g)
  local new = {}
  for r = 1, size do
    local row = {}
    for c = 1, size do
      local n = neighbours(g, r, c)
      row[#row + 1] = (n == 3 or (n == 2 and g[r][c] == 1)) and 1 or 0
    end
    new[#new + 1] = row
  end
  return new
end
local function population(g)
  local n = 0
  for _, row in ipairs(g) do
    for _, cell in ipairs(row) do n = n + cell end
  end
  return n
end
local total, grid = 0, nil
for _ = 1, @N@ do
  grid = seed_grid()
  for _ = 1, 4 do
    grid = step(grid)
    total = total + population(grid)
  end
end
print(total .. " " .. population(grid))
