local text = "the cat sat on the mat and the dog sat on the log while the cat ran to the dog and the mat stayed"
local function index_words(s)
  local m, count = {}, 0
  local i = 0
  for w in (s .. " "):gmatch("(.-) ") do
    i = i + 1
    local b = m[w]
    if b then b[#b + 1] = i else m[w] = {i}; count = count + 1 end
  end
  return m, count
end
local total, m, n = 0
for _ = 1, @N@ do
  m, n = index_words(text)
  total = total + #m["the"]
  total = total + m["dog"][#m["dog"]]
end
print(total .. " " .. n)
