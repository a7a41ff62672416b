local dictionary = {
  "cold", "cord", "card", "ward", "warm", "word", "worm", "wore", "core", "care",
  "dare", "date", "gate", "hate", "have", "hive", "five", "fire", "hire", "here",
  "hero", "herd", "hard", "lard", "lord", "load", "goad", "gold", "bold", "bolt",
  "boat", "coat", "cost", "most", "mist", "fist", "fast", "last", "lost", "lose",
}
local function one_apart(a, b)
  local diff = 0
  for i = 1, #a do
    if a:sub(i, i) ~= b:sub(i, i) then
      diff = diff + 1
      if diff > 1 then return false end
    end
  end
  return diff == 1
end
local function ladder(start, goal)
  local dist = {[start] = 0}
  local queue = {start}
  while #queue > 0 do
    local w = table.remove(queue, 1)
    if w == goal then return dist[w] end
    for _, other in ipairs(dictionary) do
      if dist[other] == nil and one_apart(w, other) then
        dist[other] = dist[w] + 1
        queue[#queue + 1] = other
      end
    end
  end
  return -1
end
local pairs_ = {"cold", "warm", "gold", "fist", "hate", "lord", "cost", "five", "bolt", "herd"}
local total, steps = 0, nil
for _ = 1, @N@ do
  steps = {}
  for i = 1, #pairs_, 2 do steps[#steps + 1] = ladder(pairs_[i], pairs_[i + 1]) end
  for _, s in ipairs(steps) do total = total + s end
end
local shown = {}
for _, s in ipairs(steps) do shown[#shown + 1] = tostring(s) end
print(total .. " " .. table.concat(shown, " "))
