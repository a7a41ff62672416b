local rules = {
  {"app", {"ui", "net", "store", "log"}},
  {"ui", {"widgets", "fonts", "log"}},
  {"widgets", {"gfx", "log"}},
  {"fonts", {"gfx", "zip"}},
  {"gfx", {"math", "log"}},
  {"net", {"tls", "log", "zip"}},
  {"tls", {"crypto", "math"}},
  {"crypto", {"math"}},
  {"store", {"zip", "log", "crypto"}},
  {"zip", {}},
  {"math", {}},
  {"log", {}},
  {"tests", {"app", "mock"}},
  {"mock", {"net"}},
}
local needs_of = {}
for _, r in ipairs(rules) do needs_of[r[1]] = r[2] end
local function build_order(deps)
  local pending, users = {}, {}
  for _, r in ipairs(deps) do
    local target, needs = r[1], r[2]
    pending[target] = #needs
    for _, need in ipairs(needs) do
      if users[need] then table.insert(users[need], target) else users[need] = {target} end
    end
  end
  local ready = {}
  for _, r in ipairs(deps) do
    if pending[r[1]] == 0 then ready[#ready + 1] = r[1] end
  end
  local order = {}
  while #ready > 0 do
    table.sort(ready)
    local target = table.remove(ready, 1)
    order[#order + 1] = target
    for _, user in ipairs(users[target] or {}) do
      local n = pending[user] - 1
      pending[user] = n
      if n == 0 then ready[#ready + 1] = user end
    end
  end
  return order
end
local function depth_of(target, memo)
  local d = memo[target]
  if d then return d end
  local best = 0
  for _, need in ipairs(needs_of[target]) do best = math.max(best, depth_of(need, memo)) end
  memo[target] = best + 1
  return best + 1
end
local total = 0
local order
for _ = 1, @N@ do
  order = build_order(rules)
  local memo = {}
  for i = 1, #order do total = total + i * depth_of(order[i], memo) end
end
print(total .. " " .. table.concat(order, " "))
