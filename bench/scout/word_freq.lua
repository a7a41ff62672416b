local text = "It was the best of times it was the worst of times it was the age of wisdom it was the age of foolishness it was the epoch of belief it was the epoch of incredulity it was the season of Light"
local function count_words(s)
  local counts, order = {}, {}
  for w in string.gmatch(string.lower(s), "[^ ]+") do
    local n = counts[w]
    if n then counts[w] = n + 1 else counts[w] = 1; order[#order + 1] = w end
  end
  return counts, order
end
local function top_words(counts, order, k)
  local pairs = {}
  for _, w in ipairs(order) do pairs[#pairs + 1] = {w, counts[w]} end
  table.sort(pairs, function(a, b) if a[2] == b[2] then return a[1] < b[1] else return a[2] > b[2] end end)
  local out = {}
  for i = 1, k do out[i] = pairs[i][1] end
  return out
end
local check, t = 0
for _ = 1, @N@ do
  local c, order = count_words(text)
  t = top_words(c, order, 3)
  check = check + #order + c["was"] + #t[3]
end
print(check .. " " .. table.concat(t, " "))
