local text = "the quick brown fox jumps over the lazy dog and keeps running far away from home"
local function split(s, sep)
  local t = {}
  for w in (s .. sep):gmatch("(.-)" .. sep) do t[#t + 1] = w end
  return t
end
local function rev_words(s)
  local out = ""
  local w = split(s, " ")
  for i = #w, 1, -1 do
    if out ~= "" then out = out .. " " end
    out = out .. w[i]
  end
  return out
end
local total, r = 0
for _ = 1, @N@ do
  r = rev_words(text)
  total = total + #r
end
print(total .. " " .. r)
