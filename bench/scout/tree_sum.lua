local tree = {1, {2, 3, {4, {5, 6}, 7}}, {8, {9, {10, {11, {12}}}}}, 13, {{14, 15}, {16, {17, 18, {19}}}}, 20}
local function sum_tree(t)
  local s = 0
  for _, x in ipairs(t) do
    if type(x) == "table" then s = s + sum_tree(x) else s = s + x end
  end
  return s
end
local function depth(t)
  local best = 1
  for _, x in ipairs(t) do
    if type(x) == "table" then
      local d = 1 + depth(x)
      if d > best then best = d end
    end
  end
  return best
end
local total = 0
for _ = 1, @N@ do total = total + sum_tree(tree) + depth(tree) end
print(total)
