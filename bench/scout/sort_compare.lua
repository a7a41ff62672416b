local people = {
  {"ann", 31}, {"bob", 25}, {"cy", 31}, {"di", 19}, {"ed", 44}, {"flo", 25}, {"gus", 37}, {"hal", 19},
  {"ivy", 52}, {"jo", 31}, {"kim", 28}, {"lee", 44}, {"max", 23}, {"ned", 37}, {"ole", 28}, {"pat", 60},
}
local function older_first(a, b)
  if a[2] == b[2] then return a[1] < b[1] end
  return a[2] > b[2]
end
local check, s = 0
for _ = 1, @N@ do
  s = {}
  for i, p in ipairs(people) do s[i] = p end
  table.sort(s, older_first)
  check = check + s[1][2] + s[16][2]
end
print(check .. " " .. s[1][1] .. " " .. s[2][1] .. " " .. s[16][1])
