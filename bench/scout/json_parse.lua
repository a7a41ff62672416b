local doc = [[{"name": "depot", "open": true, "zones": [
  {"id": 1, "racks": [12, 7, 30], "label": "north", "cold": false},
  {"id": 2, "racks": [4, 18], "label": "south", "note": null},
  {"id": 3, "racks": [], "label": "east", "sizes": {"w": 40, "h": -15}}
], "staff": ["ann", "bo", "cy"], "budget": 125000}]]
local NULL = {}
local src, pos = "", 0
local read_value
local function next_char()
  while pos <= #src and string.find(" \n\t", string.sub(src, pos, pos), 1, true) do
    pos = pos + 1
  end
  if pos <= #src then return string.sub(src, pos, pos) end
  return nil
end
local function read_string()
  pos = pos + 1
  local start = pos
  while string.sub(src, pos, pos) ~= '"' do pos = pos + 1 end
  pos = pos + 1
  return string.sub(src, start, pos - 2)
end
local function read_number()
  local sign, n = 1, 0
  if string.sub(src, pos, pos) == "-" then sign = -1 pos = pos + 1 end
  while pos <= #src do
    local c = string.sub(src, pos, pos)
    if c < "0" or c > "9" then break end
    n = n * 10 + string.byte(c) - 48
    pos = pos + 1
  end
  return sign * n
end
local function read_word()
  local start = pos
  while pos <= #src and string.sub(src, pos, pos) >= "a" and string.sub(src, pos, pos) <= "z" do
    pos = pos + 1
  end
  local w = string.sub(src, start, pos - 1)
  if w == "true" then return true end
  if w == "false" then return false end
  return NULL
end
local function read_object()
  local obj = {kind = "object", keys = {}, values = {}}
  pos = pos + 1
  if next_char() == "}" then pos = pos + 1 return obj end
  while true do
    next_char()
    local key = read_string()
    next_char()
    pos = pos + 1
    local v = read_value()
    if obj.values[key] == nil then obj.keys[#obj.keys + 1] = key end
    obj.values[key] = v
    if next_char() == "," then pos = pos + 1 else pos = pos + 1 return obj end
  end
end
local function read_array()
  local out = {kind = "array", items = {}}
  pos = pos + 1
  if next_char() == "]" then pos = pos + 1 return out end
  while true do
    out.items[#out.items + 1] = read_value()
    if next_char() == "," then pos = pos + 1 else pos = pos + 1 return out end
  end
end
read_value = function()
  local c = next_char()
  if c == "{" then return read_object() end
  if c == "[" then return read_array() end
  if c == '"' then return read_string() end
  if c == "-" or (c >= "0" and c <= "9") then return read_number() end
  return read_word()
end
local function decode(text) src = text pos = 1 return read_value() end
local function walk(v)
  local n = 0
  if type(v) == "table" and v.kind == "object" then
    for _, k in ipairs(v.keys) do n = n + #k + walk(v.values[k]) end
  elseif type(v) == "table" and v.kind == "array" then
    n = n + #v.items
    for _, x in ipairs(v.items) do n = n + walk(x) end
  elseif type(v) == "string" then n = n + #v
  elseif type(v) == "boolean" then n = n + (v and 3 or 2)
  elseif type(v) == "number" then n = n + v
  else n = n + 1 end
  return n
end
local total = 0
local data
for _ = 1, @N@ do
  data = decode(doc)
  total = total + walk(data)
  total = total + #data.values["zones"].items[1].values["racks"].items
end
local z3 = data.values["zones"].items[3]
print(total .. " " .. z3.values["label"] .. " " .. z3.values["sizes"].values["h"])
