local template = "Dear $name, your order $order of $qty units ships on $day. Thank you $name! Reply to confirm order $order before $day."
local customers = {{"Ann", "A-100", 3, "Monday"}, {"Bob", "B-220", 12, "Tuesday"}, {"Cyd", "C-7", 1, "Friday"}, {"Dee", "D-4410", 40, "Sunday"}}
local function fill(t, c)
  local s = t
  s = string.gsub(s, "%$name", c[1])
  s = string.gsub(s, "%$order", c[2])
  s = string.gsub(s, "%$qty", tostring(c[3]), 1)
  s = string.gsub(s, "%$day", c[4])
  return s
end
local function count_of(s, pat)
  local n = 0
  local p = string.find(s, pat, 1, true)
  while p do
    n = n + 1
    p = string.find(s, pat, p + #pat, true)
  end
  return n
end
local check, letter = 0
for _ = 1, @N@ do
  for _, c in ipairs(customers) do
    letter = fill(template, c)
    check = check + #letter + count_of(letter, "er") + count_of(letter, "on")
  end
end
print(check .. " " .. letter)
