local function make_tree(depth, seed)
  local out = {}
  for i = 1, 3 do
    if depth > 0 and (seed + i) % 3 ~= 0 then
      out[#out + 1] = make_tree(depth - 1, seed * 7 + i)
    else
      out[#out + 1] = (seed + i) % 100
    end
  end
  return out
end
local function flatten(b)
  local out = {}
  for _, x in ipairs(b) do
    if type(x) == "table" then
      for _, y in ipairs(flatten(x)) do out[#out + 1] = y end
    else
      out[#out + 1] = x
    end
  end
  return out
end
local function mirror(b)
  local out = {}
  for _, x in ipairs(b) do
    if type(x) == "table" then
      table.insert(out, 1, mirror(x))
    else
      table.insert(out, 1, x)
    end
  end
  return out
end
local function same_tree(a, b)
  if #a ~= #b then return false end
  for i = 1, #a do
    local x, y = a[i], b[i]
    if type(x) == "table" and type(y) == "table" then
      if not same_tree(x, y) then return false end
    else
      if type(x) == "table" or type(y) == "table" or x ~= y then return false end
    end
  end
  return true
end
local function depth(b)
  local best = 1
  for _, x in ipairs(b) do
    if type(x) == "table" then
      local d = 1 + depth(x)
      if d > best then best = d end
    end
  end
  return best
end
local total, flat = 0, nil
for _ = 1, @N@ do
  for k = 1, 3 do
    local t = make_tree(4, k)
    flat = flatten(t)
    for _, v in ipairs(flat) do total = total + v end
    total = total + #flat + depth(t)
    if same_tree(t, mirror(mirror(t))) then total = total + 1 end
    if same_tree(t, make_tree(4, k + 3)) then total = total + 1000 end
  end
end
print(total .. " " .. #flat)
