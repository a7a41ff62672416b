local words = {
  "listen", "silent", "enlist", "google", "inlets", "banana", "tinsel", "stone", "tones", "notes",
  "onset", "seton", "apple", "papel", "lemon", "melon", "solemn", "angel", "glean", "angle",
  "below", "elbow", "bowel", "state", "taste", "night", "thing", "cat", "act", "tac", "dusty", "study",
}

local function sorted_letters(w)
  local t = {}
  for i = 1, #w do t[i] = w:sub(i, i) end
  table.sort(t)
  return table.concat(t)
end

local function group_words(list)
  local groups, order = {}, {}
  for _, w in ipairs(list) do
    local key = sorted_letters(w)
    local g = groups[key]
    if g then
      g[#g + 1] = w
    else
      groups[key] = {w}
      order[#order + 1] = key
    end
  end
  return groups, order
end

local total = 0
local biggest, big_keys
for _ = 1, @N@ do
  local groups, order = group_words(words)
  local multi = 0
  biggest = {}
  big_keys = {}
  for _, key in ipairs(order) do
    local g = groups[key]
    if #g > 1 then multi = multi + 1 end
    if #g > #biggest then biggest = g end
    if #g >= 3 then big_keys[#big_keys + 1] = key end
  end
  table.sort(big_keys)
  total = total + #order + multi + #biggest + #big_keys
end
print(total .. " " .. table.concat(biggest, " ") .. " " .. table.concat(big_keys, " "))
