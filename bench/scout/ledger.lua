local Account = {}
Account.__index = Account

function Account.new(name)
  return setmetatable({name = name, balance = 0, history = {}}, Account)
end

function Account:record(day, kind, amount)
  self.history[#self.history + 1] = {day, kind, amount}
end

function Account:deposit(day, amount)
  self.balance = self.balance + amount
  self:record(day, "deposit", amount)
end

function Account:withdraw(day, amount)
  if amount > self.balance then
    self:record(day, "refused", amount)
    return false
  end
  self.balance = self.balance - amount
  self:record(day, "withdraw", amount)
  return true
end

local Bank = {}
Bank.__index = Bank

function Bank.new()
  return setmetatable({accounts = {}}, Bank)
end

function Bank:open(who, amount)
  local a = Account.new(who)
  a:deposit(0, amount)
  self.accounts[#self.accounts + 1] = a
  return a
end

function Bank:transfer(day, src, dst, amount)
  if src:withdraw(day, amount) then dst:deposit(day, amount) end
end

function Bank:add_interest(day)
  for _, a in ipairs(self.accounts) do
    a:deposit(day, math.floor(a.balance / 100))
  end
end

local function statement(a)
  local ins, outs, refused = 0, 0, 0
  for _, entry in ipairs(a.history) do
    local kind = entry[2]
    if kind == "deposit" then ins = ins + entry[3]
    elseif kind == "withdraw" then outs = outs + entry[3]
    elseif kind == "refused" then refused = refused + 1 end
  end
  return {ins, outs, refused}
end

local total = 0
local bank
for _ = 1, @N@ do
  bank = Bank.new()
  for _, p in ipairs({{"ann", 500}, {"bob", 300}, {"cy", 50}, {"di", 1000}}) do
    bank:open(p[1], p[2])
  end
  for day = 1, 60 do
    local src = bank.accounts[day % 4 + 1]
    local dst = bank.accounts[(day * 3 + 1) % 4 + 1]
    if src ~= dst then bank:transfer(day, src, dst, day * 37 % 200 + 10) end
    if day % 30 == 0 then bank:add_interest(day) end
  end
  for _, a in ipairs(bank.accounts) do
    local s = statement(a)
    if s[1] - s[2] ~= a.balance then print("unbalanced", a.name) end
    total = total + a.balance + s[3] + #a.history
  end
end
local richest = bank.accounts[1]
for _, a in ipairs(bank.accounts) do
  if a.balance > richest.balance then richest = a end
end
print(total .. " " .. richest.name .. " " .. richest.balance)
