local function permutations(items)
  if #items <= 1 then return {{table.unpack(items)}} end
  local out = {}
  for i = 1, #items do
    local rest = {table.unpack(items)}
    local x = table.remove(rest, i)
    for _, p in ipairs(permutations(rest)) do
      table.insert(p, 1, x)
      out[#out + 1] = p
    end
  end
  return out
end
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
local check, perms = 0
for _ = 1, @N@ do
  perms = permutations({1, 2, 3, 4, 5})
  for _, p in ipairs(perms) do
    for j = 1, 5 do check = check + j * p[j] end
  end
  check = check + #perms + ack(2, 3)
end
print(check .. " [" .. table.concat(perms[#perms], " ") .. "]")
