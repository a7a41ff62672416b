local prices = {bolt = 2, nut = 1, gear = 15, belt = 9, lamp = 22}
local items = {"bolt", "nut", "gear", "belt", "lamp"}
local Warehouse = {}
Warehouse.__index = Warehouse
function Warehouse.new(name)
  return setmetatable({name = name, stock = {}, order = {}, log = {}, sent = 0}, Warehouse)
end
function Warehouse:count_of(item) return self.stock[item] or 0 end
function Warehouse:add_stock(item, n)
  if self.stock[item] == nil then self.order[#self.order + 1] = item end
  self.stock[item] = self:count_of(item) + n
  self.log[#self.log + 1] = n
end
function Warehouse:remove_stock(item, n)
  if self:count_of(item) >= n then
    self.stock[item] = self:count_of(item) - n
    self.log[#self.log + 1] = -n
    return true
  end
  return false
end
function Warehouse:value()
  local v = 0
  for _, item in ipairs(self.order) do v = v + self.stock[item] * prices[item] end
  return v
end
function Warehouse:receive(sender, item, n)
  self:add_stock(item, n)
  sender.sent = sender.sent + 1
end
function Warehouse:ship(item, n, other)
  if self:remove_stock(item, n) then
    other:receive(self, item, n)
    return true
  end
  return false
end
local function new_warehouse(name, seed)
  local w = Warehouse.new(name)
  for i = 1, #items do w:add_stock(items[i], (seed * i) % 11 + 2) end
  return w
end
local failed, total, houses = 0, 0, nil
for _ = 1, @N@ do
  houses = {new_warehouse("north", 3), new_warehouse("south", 5), new_warehouse("east", 7)}
  for i = 1, 30 do
    local sender = houses[i % 3 + 1]
    local to_house = houses[(i + 1) % 3 + 1]
    if not sender:ship(items[i % 5 + 1], i % 4 + 1, to_house) then failed = failed + 1 end
  end
  for _, h in ipairs(houses) do total = total + h:value() + h.sent + #h.log end
end
print(failed .. " " .. total .. " " .. houses[1]:value() .. " " .. houses[3].name)
