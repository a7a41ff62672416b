local names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}
local graph = {
  a = {{"b", 7}, {"c", 9}, {"f", 14}},
  b = {{"a", 7}, {"c", 10}, {"d", 15}},
  c = {{"a", 9}, {"b", 10}, {"d", 11}, {"f", 2}},
  d = {{"b", 15}, {"c", 11}, {"e", 6}, {"g", 9}},
  e = {{"d", 6}, {"f", 9}, {"h", 4}},
  f = {{"a", 14}, {"c", 2}, {"e", 9}, {"i", 12}},
  g = {{"d", 9}, {"h", 3}, {"j", 8}},
  h = {{"e", 4}, {"g", 3}, {"i", 5}, {"j", 6}},
  i = {{"f", 12}, {"h", 5}, {"j", 7}},
  j = {{"g", 8}, {"h", 6}, {"i", 7}},
}

local function shortest(start)
  local dist, prev, todo = {}, {}, {}
  for i, name in ipairs(names) do todo[i] = name end
  dist[start] = 0
  while #todo > 0 do
    local best, at = nil, nil
    for i, name in ipairs(todo) do
      local d = dist[name]
      if d ~= nil and (best == nil or d < dist[best]) then best, at = name, i end
    end
    if best == nil then break end
    table.remove(todo, at)
    for _, e in ipairs(graph[best]) do
      local other, w = e[1], e[2]
      local d = dist[best] + w
      if dist[other] == nil or d < dist[other] then
        dist[other] = d
        prev[other] = best
      end
    end
  end
  return dist, prev
end

local function route(prev, goal)
  local path = {}
  local node = goal
  while node do
    table.insert(path, 1, node)
    node = prev[node]
  end
  return path
end

local starts = {"a", "c", "e", "g", "j"}
local total = 0
for _ = 1, @N@ do
  for _, s in ipairs(starts) do
    local dist, prev = shortest(s)
    for _, name in ipairs(names) do total = total + dist[name] end
    local path = route(prev, s == "a" and "j" or "a")
    total = total + #path
  end
end
local _, prev = shortest("a")
print(total .. " " .. table.concat(route(prev, "j"), " "))
