local function pad_left(s, width)
  while #s < width do s = " " .. s end
  return s
end
local function times_table(n)
  local out = ""
  for i = 1, n do
    local line = ""
    for j = 1, n do line = line .. pad_left(tostring(i * j), 4) end
    out = out .. line .. " |" .. i .. "\n"
  end
  return out
end
local function diamond(n)
  local out = ""
  for i = 1, n do
    local row = ""
    for _ = 1, n - i do row = row .. " " end
    for _ = 1, 2 * i - 1 do row = row .. "*" end
    out = out .. row .. "\n"
  end
  return out
end
local function checksum(s)
  local total = 0
  for i = 1, #s do
    if i % 7 == 0 then total = total + s:byte(i) end
  end
  return total
end
local total, text = 0, nil
for _ = 1, @N@ do
  text = times_table(9) .. diamond(6) .. "end"
  total = total + #text + checksum(text)
end
print(total .. " " .. #text)
