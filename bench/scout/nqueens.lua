local first_found = nil

local function safe(cols, row, col)
  for i = 1, row - 1 do
    local c = cols[i]
    if c == col or math.abs(c - col) == row - i then return false end
  end
  return true
end

local function place(cols, row, n)
  if row > n then
    if first_found == nil then first_found = table.concat(cols, " ") end
    return 1
  end
  local count = 0
  for col = 1, n do
    if safe(cols, row, col) then
      cols[row] = col
      count = count + place(cols, row + 1, n)
    end
  end
  return count
end

local total = 0
for _ = 1, @N@ do
  total = total + place({0, 0, 0, 0, 0, 0}, 1, 6)
  total = total + place({0, 0, 0, 0, 0}, 1, 5)
end
print(total .. " " .. first_found)
