local text = "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly and a pack of my box with five dozen liquor jugs sits by the door"
local function letter_counts(s)
  local counts, order = {}, {}
  for c in s:lower():gmatch(".") do
    if c >= "a" and c <= "z" then
      if counts[c] then
        counts[c] = counts[c] + 1
      else
        counts[c] = 1
        order[#order + 1] = c
      end
    end
  end
  return counts, order
end
local function by_count(a, b)
  if a[2] == b[2] then return a[1] < b[1] end
  return a[2] > b[2]
end
local function histogram(counts, order, top)
  local pairs = {}
  for _, c in ipairs(order) do pairs[#pairs + 1] = {c, counts[c]} end
  table.sort(pairs, by_count)
  local out = ""
  for k = 1, top do
    local c, n = pairs[k][1], pairs[k][2]
    local bar = ""
    for _ = 1, n do bar = bar .. "#" end
    out = out .. c .. " " .. bar .. " " .. n .. "\n"
  end
  return out, pairs
end
local total, chart, pairs = 0, nil, nil
for _ = 1, @N@ do
  local counts, order = letter_counts(text)
  chart, pairs = histogram(counts, order, 6)
  total = total + #chart + 2 * #pairs + chart:byte(1)
end
print(total .. " " .. #chart .. " " .. pairs[1][1] .. " " .. pairs[1][2] .. " " .. pairs[2][1] .. " " .. pairs[#pairs][2])
