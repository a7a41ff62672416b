local text = "Attack at Dawn, hold the Bridge until Noon!"
local function caesar(s, k)
  local out = ""
  for i = 1, #s do
    local n = s:byte(i)
    if n >= 97 and n <= 122 then out = out .. string.char((n - 97 + k) % 26 + 97)
    elseif n >= 65 and n <= 90 then out = out .. string.char((n - 65 + k) % 26 + 65)
    else out = out .. s:sub(i, i) end
  end
  return out
end
local total, r = 0
for _ = 1, @N@ do
  r = caesar(text, 3)
  r = caesar(r, 23)
  total = total + #r
end
print(total .. " " .. r)
