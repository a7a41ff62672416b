local solved = "534678912672195348198342567859761423426853791713924856961537284287419635345286179"

local function to_grid(text)
  local grid = {}
  for r = 1, 9 do
    local row = {}
    for c = 1, 9 do
      local k = (r - 1) * 9 + c
      row[#row + 1] = tonumber(text:sub(k, k))
    end
    grid[#grid + 1] = row
  end
  return grid
end

local function group_ok(cells)
  local seen = {false, false, false, false, false, false, false, false, false}
  for _, v in ipairs(cells) do
    if v < 1 or v > 9 or seen[v] then return false end
    seen[v] = true
  end
  return true
end

local function valid(grid)
  for _, row in ipairs(grid) do
    if not group_ok(row) then return false end
  end
  for c = 1, 9 do
    local cells = {}
    for _, row in ipairs(grid) do cells[#cells + 1] = row[c] end
    if not group_ok(cells) then return false end
  end
  for b = 1, 9 do
    local cells = {}
    local r0 = (b - 1) // 3
    local c0 = (b - 1) % 3
    for r = 1, 3 do
      for c = 1, 3 do cells[#cells + 1] = grid[r0 * 3 + r][c0 * 3 + c] end
    end
    if not group_ok(cells) then return false end
  end
  return true
end

local function swap_cells(grid, r1, c1, r2, c2)
  local tmp = grid[r1][c1]
  grid[r1][c1] = grid[r2][c2]
  grid[r2][c2] = tmp
end

local good, bad = 0, 0
local grid
for _ = 1, @N@ do
  grid = to_grid(solved)
  if valid(grid) then good = good + 1 else bad = bad + 1 end
  for k = 1, 6 do
    local r = k % 9 + 1
    swap_cells(grid, r, k, r, k + 3)
    if valid(grid) then good = good + 1 else bad = bad + 1 end
    swap_cells(grid, r, k, r, k + 3)
  end
  local tmp = grid[1]
  grid[1] = grid[3]
  grid[3] = tmp
  if valid(grid) then good = good + 1 else bad = bad + 1 end
  swap_cells(grid, 1, 1, 1, 2)
  swap_cells(grid, 1, 1, 2, 1)
  if valid(grid) then good = good + 1 else bad = bad + 1 end
end
print(good .. " " .. bad .. " " .. grid[1][1] .. " " .. grid[2][1])
