local data = [[widget,4,250
gadget,10,125
doohickey,1,1200
sprocket,7,75
gizmo,3,400
flange,12,30
bracket,5,180
]]
local function sum_orders(text)
  local total, rows, longest = 0, 0, ""
  local pos = 1
  while pos <= #text do
    local comma = string.find(text, ",", pos, true)
    local name = string.sub(text, pos, comma - 1)
    local comma2 = string.find(text, ",", comma + 1, true)
    local qty = string.sub(text, comma + 1, comma2 - 1)
    local e = string.find(text, "\n", comma2 + 1, true)
    local price = string.sub(text, comma2 + 1, e - 1)
    pos = e + 1
    rows = rows + 1
    total = total + tonumber(qty) * tonumber(price)
    if #name > #longest then longest = name end
  end
  return {total, rows, longest}
end
local check = 0
local r
for _ = 1, @N@ do
  r = sum_orders(data)
  check = check + r[1] + r[2] + #r[3]
end
print(check .. " " .. r[1] .. " " .. r[3])
