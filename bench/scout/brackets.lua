local inputs = {"(a[b]{c}(d))", "((([])))[]{}", "(]", "{[()()]}((", "x(y[z]{w})v", "([{}])([{}])"}
local opens, closes = "([{", ")]}"
local function balanced(s)
  local stack = {}
  for i = 1, #s do
    local c = s:sub(i, i)
    local p = closes:find(c, 1, true)
    if opens:find(c, 1, true) then
      stack[#stack + 1] = c
    elseif p then
      if #stack == 0 then return false end
      local top = table.remove(stack)
      if p ~= opens:find(top, 1, true) then return false end
    end
  end
  return #stack == 0
end
local ok = 0
for _ = 1, @N@ do
  for _, s in ipairs(inputs) do
    if balanced(s) then ok = ok + 1 end
  end
end
print(ok)
