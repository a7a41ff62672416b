local data = [[region, product, qty, price
north , bolts, 120, 3
south, nuts ,  80, 2
east, gears, 15 , 40

west, belts, 22, 18
north, gears, 9, 40
# returns below
south, bolts, -30, 3
east , nuts, 200, 2
west, lamps, 4, 95
north, belts, 11, 18
south, lamps, 7 , 95
east, bolts, 64, 3
]]
local function split(s, sep)
  local out = {}
  local start = 1
  while true do
    local i = string.find(s, sep, start, true)
    if not i then out[#out + 1] = string.sub(s, start) return out end
    out[#out + 1] = string.sub(s, start, i - 1)
    start = i + #sep
  end
end
local function trim(s) return (string.gsub(s, "^%s*(.-)%s*$", "%1")) end
local function load_rows(text)
  local rows = {}
  local lines = split(text, "\n")
  for i = 2, #lines do
    local line = trim(lines[i])
    if line ~= "" and string.sub(line, 1, 1) ~= "#" then
      local fields = split(line, ",")
      for j = 1, #fields do fields[j] = trim(fields[j]) end
      rows[#rows + 1] = {fields[1], fields[2], math.tointeger(tonumber(fields[3])), math.tointeger(tonumber(fields[4]))}
    end
  end
  return rows
end
local function summarize(rows)
  local totals, units, nunits = {}, {}, 0
  local order = {}
  for _, row in ipairs(rows) do
    local t = row[3] * row[4]
    if not totals[row[1]] then order[#order + 1] = row[1] end
    totals[row[1]] = t + (totals[row[1]] or 0)
    if not units[row[2]] then nunits = nunits + 1 end
    units[row[2]] = row[3] + (units[row[2]] or 0)
  end
  local pairs_ = {}
  for _, region in ipairs(order) do pairs_[#pairs_ + 1] = {region, totals[region]} end
  table.sort(pairs_, function(a, b) return a[2] > b[2] end)
  local lines = {}
  for _, p in ipairs(pairs_) do lines[#lines + 1] = p[1] .. ": " .. p[2] end
  return {lines, units["bolts"], nunits}
end
local check = 0
local r
for _ = 1, @N@ do
  local rows = load_rows(data)
  r = summarize(rows)
  check = check + #rows + r[2] + r[3]
  for _, line in ipairs(r[1]) do check = check + #line end
end
print(check .. " " .. r[1][1] .. " " .. r[1][4])
