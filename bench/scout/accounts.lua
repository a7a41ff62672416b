local Account = {}
Account.__index = Account
function Account.new(owner)
  return setmetatable({owner = owner, balance = 0, history = {}}, Account)
end
function Account:deposit(amt)
  self.balance = self.balance + amt
  self.history[#self.history + 1] = amt
end
function Account:withdraw(amt)
  if amt <= self.balance then
    self.balance = self.balance - amt
    self.history[#self.history + 1] = -amt
    return true
  end
  return false
end
local refused, total = 0, 0
for _ = 1, @N@ do
  local accts = {Account.new("ann"), Account.new("bob"), Account.new("cy"), Account.new("di")}
  for i = 1, 20 do
    local a = accts[i % 4 + 1]
    a:deposit(i * 3)
    if not a:withdraw(i * 5) then refused = refused + 1 end
  end
  for _, a in ipairs(accts) do total = total + a.balance + #a.history end
end
print(refused .. " " .. total)
