local items = {{"apples", 12, 3}, {"pears", 7, 4}, {"plums", 30, 1}, {"figs", 5, 9}, {"limes", 18, 2}}
local function report(rows)
  local out = {}
  local total = 0
  for _, r in ipairs(rows) do
    local cost = r[2] * r[3]
    total = total + cost
    out[#out + 1] = r[1] .. ": " .. r[2] .. " x " .. r[3] .. " = " .. cost
  end
  out[#out + 1] = "total: " .. total .. " over " .. #rows .. " lines"
  return out
end
local chars = 0
for _ = 1, @N@ do
  for _, line in ipairs(report(items)) do chars = chars + #line end
end
local last = report(items)
print(chars .. " " .. last[#last])
