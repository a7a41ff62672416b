local Map = {}
local function map(t) return setmetatable(t, Map) end
local function make_doc(i)
  return map{
    id = i,
    name = "item-" .. i,
    tags = {"red", "green", "blue"},
    size = map{w = i * 2, h = i + 3, layers = {1, 2, i}},
    active = i % 2 == 0,
    note = false,
  }
end
local walk
walk = function(v)
  local t = type(v)
  if t == "table" then
    local s = 0
    if getmetatable(v) == Map then
      for k, x in pairs(v) do s = s + #k + walk(x) end
    else
      for _, x in ipairs(v) do s = s + walk(x) end
    end
    return s
  elseif t == "string" then return #v
  elseif t == "number" then return v
  elseif t == "boolean" then return v and 1 or 0
  end
  return 0
end
local total, docs = 0
for _ = 1, @N@ do
  docs = {}
  for i = 1, 6 do docs[#docs + 1] = make_doc(i) end
  total = total + walk(docs)
end
print(total .. " " .. #docs)
