local Item = {}
Item.__index = Item
function Item.new(name, price, qty)
  return setmetatable({name = name, price = price, qty = qty, sold = 0}, Item)
end
function Item:worth() return self.price * self.qty end
function Item:sell(n)
  if n <= self.qty then
    self.qty = self.qty - n
    self.sold = self.sold + n
    return true
  end
  return false
end
function Item:restock(n) self.qty = self.qty + n end
function Item:discount(pct) self.price = self.price - (self.price * pct // 100) end
local Shop = {}
Shop.__index = Shop
function Shop.new() return setmetatable({stock = {}, misses = 0}, Shop) end
function Shop:add_item(name, price, qty) self.stock[#self.stock + 1] = Item.new(name, price, qty) end
function Shop:find_item(name)
  for _, it in ipairs(self.stock) do
    if it.name == name then return it end
  end
  return nil
end
function Shop:order(name, n)
  local it = self:find_item(name)
  if it and it:sell(n) then return it.price * n end
  self.misses = self.misses + 1
  return 0
end
function Shop:worth()
  local v = 0
  for _, it in ipairs(self.stock) do v = v + it:worth() end
  return v
end
function Shop:low(limit)
  local out = {}
  for _, it in ipairs(self.stock) do
    if it.qty < limit then out[#out + 1] = it.name end
  end
  return out
end
local orders = {"bolt", 5, "gear", 2, "lamp", 1, "nut", 40, "belt", 3, "gear", 9, "fan", 1, "bolt", 30, "lamp", 2, "spring", 12, "nut", 25, "belt", 8}
local shop = Shop.new()
local total, income = 0, 0
for _ = 1, @N@ do
  shop.stock = {}
  shop.misses = 0
  shop:add_item("bolt", 3, 60)
  shop:add_item("nut", 1, 100)
  shop:add_item("gear", 25, 10)
  shop:add_item("belt", 18, 12)
  shop:add_item("lamp", 40, 4)
  shop:add_item("spring", 2, 50)
  income = 0
  for i = 1, #orders, 2 do income = income + shop:order(orders[i], orders[i + 1]) end
  for _, name in ipairs(shop:low(10)) do
    local it = shop:find_item(name)
    it:restock(20)
    it:discount(10)
  end
  total = total + income + shop:worth() + shop.misses
end
print(total .. " " .. income .. " " .. shop:worth() .. " " .. table.concat(shop:low(25), " "))
