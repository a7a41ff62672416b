local inventory = {
  "A1", {"bolt", 120, 3},
  "B2", {"nut", 300, 1},
  "C3", {"washer", 80, 2},
  "D4", {"hinge", 15, 40},
  "E5", {"latch", 42, 25},
  "F6", {"screw", 500, 2},
  "G7", {"bracket", 60, 18},
  "H8", {"spring", 33, 7},
}
local orders = {"B2", 25, "A1", 10, "Z9", 1, "C3", 30, "D4", 20, "F6", 100, "H8", 5, "E5", 40, "G7", 12, "C3", 60, "A1", 100, "Q0", 3}
local function select(block, key)
  for i = 1, #block - 1 do
    if block[i] == key then return block[i + 1] end
  end
  return nil
end
local function process(inv, ord)
  local db = {}
  for i, x in ipairs(inv) do
    if type(x) == "table" then db[i] = {x[1], x[2], x[3]} else db[i] = x end
  end
  local missing, value = 0, 0
  for k = 1, #ord, 2 do
    local code, qty = ord[k], ord[k + 1]
    local rec = select(db, code)
    if rec then
      if rec[2] >= qty then
        rec[2] = rec[2] - qty
        value = value + qty * rec[3]
      else missing = missing + 1 end
    else missing = missing + 1 end
  end
  local low = {}
  for k = 1, #db, 2 do
    local rec = db[k + 1]
    if rec[2] < 50 then low[#low + 1] = rec[1] end
  end
  return {value, missing, low}
end
local check, r = 0
for _ = 1, @N@ do
  r = process(inventory, orders)
  check = check + r[1] + r[2] + #r[3]
end
print(check .. " " .. r[1] .. " " .. r[2] .. " " .. table.concat(r[3], " "))
