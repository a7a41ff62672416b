local function make_matrix(n, seed)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[#row + 1] = (i * seed + j) % 7 end
    m[#m + 1] = row
  end
  return m
end
local function mat_mul(a, b)
  local n = #a
  local c = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      local s = 0
      for k = 1, n do s = s + a[i][k] * b[k][j] end
      row[#row + 1] = s
    end
    c[#c + 1] = row
  end
  return c
end
local a, b = make_matrix(6, 3), make_matrix(6, 5)
local total, c = 0
for _ = 1, @N@ do
  c = mat_mul(a, b)
  total = total + c[6][6]
end
print(total .. " " .. c[1][1] .. " " .. c[3][4])
