local text = "let x1 = 42 + y * 7; print x1 300 z"
local function tokenize(s)
  local state = "space"
  local words, numbers, others = 0, 0, 0
  for i = 1, #s do
    local c = s:sub(i, i)
    if state == "space" then
      if c == " " then
      elseif c >= "0" and c <= "9" then state = "number"; numbers = numbers + 1
      elseif c >= "a" and c <= "z" then state = "word"; words = words + 1
      else others = others + 1 end
    elseif state == "number" then
      if not (c >= "0" and c <= "9") then
        state = "space"
        if c ~= " " then others = others + 1 end
      end
    elseif state == "word" then
      if not ((c >= "a" and c <= "z") or (c >= "0" and c <= "9")) then
        state = "space"
        if c ~= " " then others = others + 1 end
      end
    end
  end
  return words * 10000 + numbers * 100 + others
end
local total = 0
for _ = 1, @N@ do total = total + tokenize(text) end
print(total)
