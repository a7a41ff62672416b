local function make_system(n, seed)
  local a = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      if i == j then row[#row + 1] = 10.0 + i
      else row[#row + 1] = ((i * seed + j * 3) % 7) + 0.0 - 3 end
    end
    row[#row + 1] = (i * seed % 11) + 0.0
    a[#a + 1] = row
  end
  return a
end
local function solve(a)
  local n = #a
  for col = 1, n do
    local pivot = col
    local r = col + 1
    while r <= n do
      if math.abs(a[r][col]) > math.abs(a[pivot][col]) then pivot = r end
      r = r + 1
    end
    if pivot ~= col then
      local tmp = a[col]
      a[col] = a[pivot]
      a[pivot] = tmp
    end
    r = col + 1
    while r <= n do
      local f = a[r][col] / a[col][col]
      local c = col
      while c <= n + 1 do
        a[r][c] = a[r][c] - f * a[col][c]
        c = c + 1
      end
      r = r + 1
    end
  end
  local x = {}
  for _ = 1, n do x[#x + 1] = 0.0 end
  local r = n
  while r >= 1 do
    local s = a[r][n + 1]
    local c = r + 1
    while c <= n do
      s = s - a[r][c] * x[c]
      c = c + 1
    end
    x[r] = s / a[r][r]
    r = r - 1
  end
  return x
end
local function trunc(v)
  if v >= 0 then return math.floor(v) else return math.ceil(v) end
end
local total, x = 0, nil
for _ = 1, @N@ do
  for k = 1, 3 do
    x = solve(make_system(6, k + 2))
    for _, v in ipairs(x) do total = total + trunc(v * 1000) end
  end
end
print(total .. " " .. trunc(x[1] * 1000000))
