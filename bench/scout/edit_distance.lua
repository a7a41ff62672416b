local dictionary = {"apple", "banana", "orange", "grape", "melon", "lemon", "cherry", "peach", "plum", "mango", "papaya", "apricot"}
local typos = {"aple", "bananna", "mellon", "mnago"}
local function distance(a, b)
  local prev = {}
  for j = 1, #b + 1 do prev[j] = j - 1 end
  for i = 1, #a do
    local cur = {i}
    for j = 1, #b do
      local cost = (string.sub(a, i, i) == string.sub(b, j, j)) and 0 or 1
      local best = prev[j] + cost
      best = math.min(best, prev[j + 1] + 1)
      best = math.min(best, cur[j] + 1)
      cur[#cur + 1] = best
    end
    prev = cur
  end
  return prev[#prev]
end
local function suggest(word)
  local best, best_d = nil, 1000
  for _, w in ipairs(dictionary) do
    local d = distance(word, w)
    if d < best_d then best, best_d = w, d end
  end
  return best, best_d
end
local total = 0
local found
for _ = 1, @N@ do
  found = {}
  for _, t in ipairs(typos) do
    local s, d = suggest(t)
    total = total + d
    found[#found + 1] = s
  end
end
print(total .. " " .. table.concat(found, " "))
