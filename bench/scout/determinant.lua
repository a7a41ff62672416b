local function make_matrix(n, k)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      row[#row + 1] = ((i * 7 + j * 3 + k) % 11 - 5) / 4.0 + (i == j and 2.5 or 0.0)
    end
    m[#m + 1] = row
  end
  return m
end

local function minor(m, col)
  local out = {}
  for i = 2, #m do
    local r = {}
    for j, v in ipairs(m[i]) do r[j] = v end
    table.remove(r, col)
    out[#out + 1] = r
  end
  return out
end

local function det(m)
  local n = #m
  if n == 1 then return m[1][1] end
  if n == 2 then return m[1][1] * m[2][2] - m[1][2] * m[2][1] end
  local sum = 0.0
  local sign = 1.0
  for j = 1, n do
    sum = sum + sign * m[1][j] * det(minor(m, j))
    sign = -sign
  end
  return sum
end

local function trunc(x)
  if x >= 0 then return math.floor(x) else return math.ceil(x) end
end

local matrices = {make_matrix(4, 1), make_matrix(5, 2), make_matrix(6, 3)}
local total = 0.0
for _ = 1, @N@ do
  for _, m in ipairs(matrices) do total = total + det(m) end
end
print(trunc(total * 1000) .. " " .. trunc(det(matrices[3]) * 1000000))
