local rows = {
  "1163751742", "1381373672", "2136511328", "3694931569", "7463417111",
  "1319128137", "1359912421", "3125421639", "1293138521", "2311944581",
}
local function heap_push(heap, item)
  heap[#heap + 1] = item
  local i = #heap
  while i > 1 do
    local parent = i // 2
    if heap[parent][1] <= item[1] then break end
    heap[i] = heap[parent]
    i = parent
  end
  heap[i] = item
end
local function heap_pop(heap)
  local top = heap[1]
  local last_item = table.remove(heap)
  local size = #heap
  if size > 0 then
    local i = 1
    while true do
      local child = i * 2
      if child > size then break end
      if child < size and heap[child + 1][1] < heap[child][1] then child = child + 1 end
      if last_item[1] <= heap[child][1] then break end
      heap[i] = heap[child]
      i = child
    end
    heap[i] = last_item
  end
  return top
end
local moves = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}
local function shortest(grid)
  local h, w = #grid, #grid[1]
  local dist = {}
  for r = 1, h do
    local row = {}
    for c = 1, w do row[c] = 1000000 end
    dist[r] = row
  end
  dist[1][1] = 0
  local heap = {}
  heap_push(heap, {0, 1, 1})
  while #heap > 0 do
    local item = heap_pop(heap)
    local d, r, c = item[1], item[2], item[3]
    if d == dist[r][c] then
      for _, m in ipairs(moves) do
        local nr, nc = r + m[1], c + m[2]
        if nr >= 1 and nr <= h and nc >= 1 and nc <= w then
          local nd = d + grid[nr][nc]
          if nd < dist[nr][nc] then
            dist[nr][nc] = nd
            heap_push(heap, {nd, nr, nc})
          end
        end
      end
    end
  end
  return dist
end
local function parse_grid(lines)
  local grid = {}
  for _, line in ipairs(lines) do
    local row = {}
    for i = 1, #line do row[#row + 1] = string.byte(line, i) - 48 end
    grid[#grid + 1] = row
  end
  return grid
end
local total = 0
local dist
for _ = 1, @N@ do
  local grid = parse_grid(rows)
  dist = shortest(grid)
  total = total + dist[10][10] + dist[5][7] + dist[10][1]
end
print(total .. " " .. dist[10][10] .. " " .. dist[1][10])
