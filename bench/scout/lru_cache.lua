local Cache = {}
Cache.__index = Cache

function Cache.new(size)
  return setmetatable({capacity = size, store = {}, order = {}, hits = 0, misses = 0}, Cache)
end

function Cache:fetch(key)
  local v = self.store[key]
  if v ~= nil then
    self.hits = self.hits + 1
    for i, k in ipairs(self.order) do
      if k == key then table.remove(self.order, i) break end
    end
    self.order[#self.order + 1] = key
    return v
  end
  self.misses = self.misses + 1
  return nil
end

function Cache:keep(key, value)
  if #self.order >= self.capacity then
    self.store[table.remove(self.order, 1)] = nil
  end
  self.store[key] = value
  self.order[#self.order + 1] = key
end

local seed = 42
local function next_key()
  seed = (seed * 75 + 74) % 65537
  return seed % 40
end

local total, hits = 0, 0
local cache
for _ = 1, @N@ do
  cache = Cache.new(16)
  for i = 1, 200 do
    local k = next_key()
    local v = cache:fetch(k)
    if v == nil then
      v = k * k + 1
      cache:keep(k, v)
    end
    total = total + v
  end
  hits = hits + cache.hits
  total = total % 1000000007
end
print(total .. " " .. hits .. " " .. cache.misses .. " " .. seed .. " " .. cache.order[1])
