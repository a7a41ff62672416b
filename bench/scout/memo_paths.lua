local function blocked(r, c) return (r * 5 + c * 3) % 7 == 0 end
local function grid_paths(memo, r, c)
  if r < 1 or c < 1 then return 0 end
  if blocked(r, c) then return 0 end
  if r == 1 and c == 1 then return 1 end
  local key = r .. "," .. c
  local n = memo[key]
  if n ~= nil then return n end
  n = grid_paths(memo, r - 1, c) + grid_paths(memo, r, c - 1)
  memo[key] = n
  memo.count = memo.count + 1
  return n
end
local function partitions(memo, n, k)
  if n == 0 then return 1 end
  if n < 0 or k == 0 then return 0 end
  local key = n .. "/" .. k
  local p = memo[key]
  if p ~= nil then return p end
  p = partitions(memo, n - k, k) + partitions(memo, n, k - 1)
  memo[key] = p
  return p
end
local total, paths, parts = 0, 0, 0
for _ = 1, @N@ do
  local memo = {count = 0}
  paths = grid_paths(memo, 11, 13)
  parts = partitions({}, 30, 8)
  total = total + paths % 1000 + parts % 1000 + memo.count
end
print(total .. " " .. paths .. " " .. parts)
